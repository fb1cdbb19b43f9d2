#include "output/PlotViews.h"

#include <cmath>

#include "model/Constants.h"
#include "model/TrajectoryStore.h"
#include "text/NumberFormat.h"

namespace velmora {

namespace {

constexpr long double kRunHeightWindow = 2e-7L;       // m, main view's band during a run
constexpr long double kSmallestHeightWindow = 1e-8L;  // m, replaces a refitted band of 0
constexpr int kRunFrameInset = 1;
constexpr int kReplotFrameInset = 2;  // the replot's frame sits one pixel further in

// Lines are clipped in floating point to this margin around the picture before their ends
// are rounded, so a position far off the picture neither overflows an int nor makes the
// rasteriser walk a billion pixels. Rounding a clipped end shifts the visible part of the
// line by at most half a pixel times picture size / 2^20: well under a thousandth of a pixel.
constexpr long double kGuardPixels = 1048576.0L;  // 2^20
// Stand-in for an infinite mapped coordinate: beyond any finite mapping of a double
// (about 1e640 at most), small enough that the clipping's divisions cannot overflow.
constexpr long double kFarPixels = 1e1000L;

std::size_t Index(View view) { return static_cast<std::size_t>(view); }

long double Finite(long double v) {
  return std::isinf(v) ? std::copysign(kFarPixels, v) : v;
}

// Rounds a coordinate that lies within the guard margin; halves go to the even neighbour
// (the default rounding mode). FISTP rounds in one instruction, where nearbyintl saves and
// restores the whole floating-point environment and would dominate a step's drawing.
int ToPixel(long double v) {
  int pixel;
  asm("fistpl %0" : "=m"(pixel) : "t"(v) : "st");
  return pixel;
}

long double ClampToGuard(long double v, int size) {
  if (v < -kGuardPixels) return -kGuardPixels;
  if (v > size + kGuardPixels) return size + kGuardPixels;
  return v;
}

}  // namespace

long double RefittedHeightWindow(double y0, double yMax, double yMin) {
  const long double below = static_cast<long double>(y0) - yMin;
  const long double above = static_cast<long double>(yMax) - y0;
  const long double w = below >= above ? 2 * below : 2 * above;
  return w == 0 ? kSmallestHeightWindow : w;
}

PlotViews::PlotViews(ViewHost& host) : m_host(host) {}

const Picture& PlotViews::PictureOf(View view) const { return m_pictures[Index(view)]; }

PixelRect PlotViews::TakeChangedArea(View view) {
  return m_pictures[Index(view)].TakeChangedArea();
}

inline Picture& PlotViews::PictureFor(View view) {
  Picture& picture = m_pictures[Index(view)];
  if (!picture.IsCreated()) picture.Create(m_host.ViewWidth(view), m_host.ViewHeight(view));
  return picture;
}

[[gnu::always_inline]] inline PlotViews::PixelPoint
PlotViews::MapMain(double x, double y, double y0) {
  const long double cw = m_host.ViewWidth(View::Image3);
  const long double ch = m_host.ViewHeight(View::Image3);
  return {cw * (x / kTracedLength), ch * ((m_w / 2 - (static_cast<long double>(y) - y0)) / m_w)};
}

[[gnu::always_inline]] inline PlotViews::PixelPoint
PlotViews::MapBand(double x, double y, double y0) {
  const long double cw = m_host.ViewWidth(View::Image2);
  const long double ch = m_host.ViewHeight(View::Image2);
  return {cw * (x / kTracedLength),
          ch * ((m_w2 / 2 - (static_cast<long double>(y) - y0)) / m_w2)};
}

[[gnu::always_inline]] inline PlotViews::PixelPoint
PlotViews::MapGap(double x, double y) {
  const long double cw = m_host.ViewWidth(View::Image1);
  const long double ch = m_host.ViewHeight(View::Image1);
  // No x extent before the first FrameViews or for an Image1 of no height: keep x in
  // column 0 rather than divide by zero (the run checks the error flags after each step).
  if (m_x1 == 0) return {0, ch * ((kGapHeight - y) / kGapHeight)};
  return {cw * (x / m_x1), ch * ((kGapHeight - y) / kGapHeight)};
}

void PlotViews::PenMove(View view, PixelPoint to) {
  if (std::isnan(to.x) || std::isnan(to.y)) return;
  to = {Finite(to.x), Finite(to.y)};
  Picture& picture = PictureFor(view);
  m_pens[Index(view)] = to;
  picture.MoveTo(ToPixel(ClampToGuard(to.x, picture.Width())),
                 ToPixel(ClampToGuard(to.y, picture.Height())));
}

[[gnu::always_inline]] inline void PlotViews::PenLine(View view, PixelPoint to) {
  if (std::isnan(to.x) || std::isnan(to.y)) return;
  to = {Finite(to.x), Finite(to.y)};
  Picture& picture = PictureFor(view);
  const PixelPoint from = m_pens[Index(view)];
  m_pens[Index(view)] = to;

  const auto inGuard = [&picture](PixelPoint p) {
    return p.x >= -kGuardPixels && p.x <= picture.Width() + kGuardPixels &&
           p.y >= -kGuardPixels && p.y <= picture.Height() + kGuardPixels;
  };
  if (inGuard(from) && inGuard(to)) {  // every ordinary step
    picture.MoveTo(ToPixel(from.x), ToPixel(from.y));
    picture.LineTo(ToPixel(to.x), ToPixel(to.y));
    return;
  }
  ClippedLine(picture, from, to);
}

void PlotViews::ClippedLine(Picture& picture, PixelPoint from, PixelPoint to) {
  // Liang-Barsky: the part t0..t1 of from + t (to - from) that lies inside the guard box.
  const long double dx = to.x - from.x;
  const long double dy = to.y - from.y;
  const long double p[4] = {-dx, dx, -dy, dy};
  const long double q[4] = {from.x + kGuardPixels, picture.Width() + kGuardPixels - from.x,
                            from.y + kGuardPixels, picture.Height() + kGuardPixels - from.y};
  long double t0 = 0;
  long double t1 = 1;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;  // parallel to this edge and outside it
      continue;
    }
    const long double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t0) t0 = r;
    } else {
      if (r < t1) t1 = r;
    }
  }
  if (t0 > t1) return;

  // Unclipped ends keep their exact pixels, so a line inside the margin is drawn exactly
  // as the canvas would draw it from pixel to pixel.
  const PixelPoint a = t0 > 0 ? PixelPoint{from.x + t0 * dx, from.y + t0 * dy} : from;
  const PixelPoint b = t1 < 1 ? PixelPoint{from.x + t1 * dx, from.y + t1 * dy} : to;
  picture.MoveTo(ToPixel(a.x), ToPixel(a.y));
  picture.LineTo(ToPixel(b.x), ToPixel(b.y));
}

void PlotViews::ClearAndFrame(View view, int inset) {
  Picture& picture = PictureFor(view);
  const int width = m_host.ViewWidth(view);
  const int height = m_host.ViewHeight(view);
  picture.FillRect(0, 0, width, height);
  picture.MoveTo(0, 0);
  picture.SetPenColor(kNavy);
  picture.LineTo(0, height - inset);
  picture.LineTo(width - inset, height - inset);
  picture.LineTo(width - inset, 0);
  picture.LineTo(0, 0);
  picture.SetPenColor(kBlack);
  m_pens[Index(view)] = {0, 0};
}

void PlotViews::FrameViews() {
  ClearAndFrame(View::Image3, kRunFrameInset);
  ClearAndFrame(View::Image1, kRunFrameInset);
  ClearAndFrame(View::Image2, kRunFrameInset);
  m_w = kRunHeightWindow;
  m_w2 = 2 * m_w;
  // Same metres per pixel in x and y: x extent = width × gap height / height.
  const long double width = m_host.ViewWidth(View::Image1);
  const long double height = m_host.ViewHeight(View::Image1);
  m_x1 = height != 0 ? width * kGapHeight / height : 0;
  m_gapLineDrawn = false;
  PictureFor(View::Image1).SetPenWidth(1);
}

HeightCaptions HeightCaptionsOf(double y0, long double w, char decimalSeparator) {
  const long double release = y0;
  return {FormatCaptionNumber(release - w / 2, decimalSeparator),
          FormatCaptionNumber(release + w / 2, decimalSeparator)};
}

void PlotViews::ShowHeightWindow(double y0) {
  const HeightCaptions captions = HeightCaptionsOf(y0, m_w, m_host.DecimalSeparator());
  m_host.SetMinYCaption(captions.minY);
  m_host.SetMaxYCaption(captions.maxY);
}

void PlotViews::StartTraces(double y0) {
  m_y0 = y0;
  PenMove(View::Image2, MapBand(0, y0, y0));
  PenMove(View::Image3, MapMain(0, y0, y0));
}

void PlotViews::DrawStep(double xPrev, double yPrev, double x, double y) {
  // Image1's segment starts where the step started. Within a particle that is where the
  // last segment ended, and the pen stands there already: mapping it again would cost
  // a quarter of the step's drawing for nothing.
  if (!m_gapLineDrawn || xPrev != m_gapLineX || yPrev != m_gapLineY)
    PenMove(View::Image1, MapGap(xPrev, yPrev));
  PenLine(View::Image1, MapGap(x, y));
  m_gapLineDrawn = true;
  m_gapLineX = x;
  m_gapLineY = y;
  PenLine(View::Image2, MapBand(x, y, m_y0));
  PenLine(View::Image3, MapMain(x, y, m_y0));
}

void PlotViews::AddLiveTraces(const PlotViews& other) {
  for (View view : {View::Image1, View::Image2, View::Image3}) {
    const Picture& from = other.PictureOf(view);
    if (!from.IsCreated()) continue;
    Picture& to = PictureFor(view);
    for (int y = 0; y < to.Height() && y < from.Height(); ++y)
      for (int x = 0; x < to.Width() && x < from.Width(); ++x)
        if (from.PixelAt(x, y) == kBlack) to.SetPixel(x, y, kBlack);
  }
}

void PlotViews::ReplotMainView(double y0, double yMax, double yMin,
                               TrajectoryReadBack& written) {
  ClearAndFrame(View::Image3, kReplotFrameInset);
  m_w = RefittedHeightWindow(y0, yMax, yMin);
  ShowHeightWindow(y0);

  // Each trajectory's first pair is its release point at x = 0, which starts a new polyline.
  while (!written.EndOfOutput()) {
    double x = 0;
    double y = 0;
    written.ReadStepPair(x, y);
    const PixelPoint pixel = MapMain(x, y, y0);
    if (x == 0) {
      PenMove(View::Image3, pixel);
    } else {
      PenLine(View::Image3, pixel);
    }
  }
}

}  // namespace velmora
