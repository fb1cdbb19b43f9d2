// Stand-ins for the window's views in a run with no window.
#pragma once

#include <string>

#include "model/RunViews.h"
#include "output/PlotViews.h"

namespace velmora {

// Without pictures to leave, the views only read the replot pairs back, so a run fails
// on an unreadable Output.plt exactly as the window's would, and a step draws nothing.
class ReplotOnlyViews : public RunViews {
 public:
  void FrameViews() override {}
  void ShowHeightWindow(double) override {}
  void StartTraces(double) override {}
  void DrawStep(double, double, double, double) override {}
  void ReplotMainView(double y0, double yMax, double yMin, TrajectoryReadBack& written) override;
};

// The three views at the window's design sizes, for the window's own view code to draw
// on; the captions are not shown.
class HeadlessViewHost : public ViewHost {
 public:
  explicit HeadlessViewHost(char separator) : m_separator(separator) {}
  int ViewWidth(View view) override;
  int ViewHeight(View view) override;
  void SetMinYCaption(const std::string&) override {}
  void SetMaxYCaption(const std::string&) override {}
  char DecimalSeparator() override { return m_separator; }

 private:
  char m_separator;
};

}  // namespace velmora
