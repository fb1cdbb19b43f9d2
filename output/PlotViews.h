// The three plot views: Image3 (main view, band of heights around the release point),
// Image2 (a band twice as tall) and Image1 (the whole gap). They draw on off-screen
// pictures; whoever shows them (the window, or a PNG writer) reads the pictures.
#pragma once

#include <string>

#include "model/RunViews.h"
#include "output/Picture.h"

namespace velmora {

enum class View { Image1, Image2, Image3 };

// A view's client size (px) as the window is designed at 96 dpi; headless hosts draw on
// pictures of this size.
struct ViewSize {
  int width;
  int height;
};
constexpr ViewSize DesignViewSize(View view) {
  return view == View::Image3 ? ViewSize{649, 385} : ViewSize{129, 89};
}

// The main view's height captions, MinY and MaxY, for a height window w (m) centred on the
// release height y0.
struct HeightCaptions {
  std::string minY;
  std::string maxY;
};
HeightCaptions HeightCaptionsOf(double y0, long double w, char decimalSeparator);

// The main view's height window after a run (m): twice the larger deviation of the run's
// highest and lowest heights from the release height y0, so the band stays centred on y0
// and reaches the farther extreme; 1e-8 where that is exactly 0.
long double RefittedHeightWindow(double y0, double yMax, double yMin);

// Where the views' captions and sizes come from: the window's controls, or a headless stand-in.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // Client size of a view's control at this moment, in pixels.
  virtual int ViewWidth(View view) = 0;
  virtual int ViewHeight(View view) = 0;
  virtual void SetMinYCaption(const std::string& text) = 0;
  virtual void SetMaxYCaption(const std::string& text) = 0;
  virtual char DecimalSeparator() = 0;
};

class PlotViews : public RunViews {
 public:
  explicit PlotViews(ViewHost& host);

  void FrameViews() override;
  void ShowHeightWindow(double y0) override;
  void StartTraces(double y0) override;
  void DrawStep(double xPrev, double yPrev, double x, double y) override;
  void ReplotMainView(double y0, double yMax, double yMin, TrajectoryReadBack& written) override;

  // Adds the live traces that other views drew for other particles of the same run, after
  // the same FrameViews: every trace pixel is black on a picture that holds only the frame
  // and traces, so the pictures are the same whichever views drew which particle and in
  // which order. Before the replot, which redraws the main view.
  void AddLiveTraces(const PlotViews& other);

  // The picture of a view; not created before its first drawing.
  const Picture& PictureOf(View view) const;
  // The part of a view's picture drawn since the last call (Picture::TakeChangedArea).
  PixelRect TakeChangedArea(View view);
  // Height windows (m) of the main and band views, and the x extent of Image1.
  long double MainHeightWindow() const { return m_w; }
  long double BandHeightWindow() const { return m_w2; }
  long double GapViewWidth() const { return m_x1; }

 private:
  // A position mapped to a view's pixel grid, before rounding.
  struct PixelPoint {
    long double x;
    long double y;
  };

  // The metres-to-pixels mapping of each view, shared by the live drawing and the replot.
  // These and PenLine are expanded where they are used: a long double passed to or
  // returned from a call goes through memory, and that traffic would cost more than the
  // arithmetic of a step's drawing.
  PixelPoint MapMain(double x, double y, double y0);
  PixelPoint MapBand(double x, double y, double y0);
  PixelPoint MapGap(double x, double y);

  Picture& PictureFor(View view);  // creates the picture at the first drawing
  void ClearAndFrame(View view, int inset);
  void PenMove(View view, PixelPoint to);
  void PenLine(View view, PixelPoint to);
  // The part of a line with an end beyond the guard margin.
  static void ClippedLine(Picture& picture, PixelPoint from, PixelPoint to);

  ViewHost& m_host;
  Picture m_pictures[3];
  PixelPoint m_pens[3] = {};  // each view's pen, unrounded and unclipped
  long double m_w = 2e-7L;
  long double m_w2 = 4e-7L;
  long double m_x1 = 0;
  double m_y0 = 0;  // release height of the traces in flight (m)
  // Where Image1's last segment ended (m), once a run has drawn one.
  bool m_gapLineDrawn = false;
  double m_gapLineX = 0;
  double m_gapLineY = 0;
};

}  // namespace velmora
