// The five drawing operations the run calls at fixed points of its sequence. The plot
// views (output/PlotViews.h) implement them on pixel pictures; a headless run may only
// read the replot pairs.
#pragma once

namespace velmora {

class TrajectoryReadBack;

class RunViews {
 public:
  virtual ~RunViews() = default;

  // Start of a run: clear and frame the three views, reset the height windows.
  virtual void FrameViews() = 0;
  // Captions of the main view's current height window, centred on the release height y0 (m).
  virtual void ShowHeightWindow(double y0) = 0;
  // A particle's release: move the traces of the main and band views to (0, y0).
  virtual void StartTraces(double y0) = 0;
  // One step: the stroke from the position at the start of the step to the new one (m).
  virtual void DrawStep(double xPrev, double yPrev, double x, double y) = 0;
  // After the run: refit the main view to the heights reached and redraw it from the
  // pairs written, read through written to its end.
  virtual void ReplotMainView(double y0, double yMax, double yMin,
                              TrajectoryReadBack& written) = 0;
};

}  // namespace velmora
