// Cost of one time step's drawing: one move and three lines on the three views.
#include <benchmark/benchmark.h>

#include <string>

#include "output/PlotViews.h"

namespace velmora {
namespace {

class DesignSizeHost : public ViewHost {
 public:
  int ViewWidth(View view) override { return view == View::Image3 ? 649 : 129; }
  int ViewHeight(View view) override { return view == View::Image3 ? 385 : 89; }
  void SetMinYCaption(const std::string&) override {}
  void SetMaxYCaption(const std::string&) override {}
  char DecimalSeparator() override { return '.'; }
};

// A particle of the initial inputs: about 93 steps of 8e-8 m along x across the main
// view, wandering a few hundredths of the band in height.
void BM_DrawStep(benchmark::State& state) {
  constexpr double kReleaseHeight = 0.005;  // m
  constexpr double kStepX = 8.1e-8;         // m per step
  constexpr double kTracedLength = 7.5e-6;  // m
  DesignSizeHost host;
  PlotViews views(host);
  views.FrameViews();
  views.StartTraces(kReleaseHeight);
  double x = 0, y = kReleaseHeight;
  int step = 0;
  for (auto _ : state) {
    const double xNew = x + kStepX;
    const double yNew = kReleaseHeight + ((step % 7) - 3) * 3e-9;
    views.DrawStep(x, y, xNew, yNew);
    x = xNew;
    y = yNew;
    ++step;
    if (x >= kTracedLength) {
      x = 0;
      y = kReleaseHeight;
      views.StartTraces(kReleaseHeight);
    }
  }
  benchmark::DoNotOptimize(views.PictureOf(View::Image3).Bits());
}
BENCHMARK(BM_DrawStep);

// A particle shot out of the gap: every line runs off the pictures and is clipped.
void BM_DrawStepFarAway(benchmark::State& state) {
  constexpr double kReleaseHeight = 0.005;  // m
  DesignSizeHost host;
  PlotViews views(host);
  views.FrameViews();
  double far = 1e300;
  for (auto _ : state) {
    views.StartTraces(kReleaseHeight);
    views.DrawStep(0, kReleaseHeight, far, -far);
    far = -far;
  }
  benchmark::DoNotOptimize(views.PictureOf(View::Image3).Bits());
}
BENCHMARK(BM_DrawStepFarAway);

}  // namespace
}  // namespace velmora
