// Cost of one time step's drawing: one move and three lines on the three views.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "output/PlotViews.h"
#include "support/DesignViewHost.h"

namespace velmora {
namespace {

using testing::DesignViewHost;

// A particle of the initial inputs: about 93 steps of 8e-8 m along x across the main
// view, wandering a few hundredths of the band in height.
void BM_DrawStep(benchmark::State& state) {
  constexpr double kReleaseHeight = 0.005;  // m
  constexpr double kStepX = 8.1e-8;         // m per step
  constexpr double kTracedLength = 7.5e-6;  // m
  DesignViewHost host;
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

// The window-speed run (tools/window_speed.sh, plate velocity 0): a 1 um particle at rest
// in the gas, each step a Brownian move of some 4.5e-9 m along x and y, settling by
// 1.3e-11 m (3.5e-5 m/s for 3.6e-7 s). Within a few hundred steps it has left the bands
// of the main and band views, and column 0 of Image1 holds every step.
void BM_DrawStepAtRest(benchmark::State& state) {
  constexpr double kReleaseHeight = 0.005;  // m
  constexpr double kBrownianStep = 4.5e-9;  // m, standard deviation per step and axis
  constexpr double kSettlingStep = 1.3e-11;  // m per step
  constexpr int kSteps = 100001;            // a particle's full run
  std::mt19937 random(1);
  std::normal_distribution<double> brownian(0, kBrownianStep);
  std::vector<double> xs(kSteps + 1), ys(kSteps + 1);
  xs[0] = 0;
  ys[0] = kReleaseHeight;
  for (int i = 1; i <= kSteps; ++i) {
    xs[i] = xs[i - 1] + brownian(random);
    ys[i] = ys[i - 1] + brownian(random) - kSettlingStep;
  }
  DesignViewHost host;
  PlotViews views(host);
  views.FrameViews();
  views.StartTraces(kReleaseHeight);
  int step = 0;
  for (auto _ : state) {
    views.DrawStep(xs[step], ys[step], xs[step + 1], ys[step + 1]);
    if (++step == kSteps) {
      step = 0;
      views.StartTraces(kReleaseHeight);
    }
  }
  benchmark::DoNotOptimize(views.PictureOf(View::Image3).Bits());
}
BENCHMARK(BM_DrawStepAtRest);

// A particle shot out of the gap: every line runs off the pictures and is clipped.
void BM_DrawStepFarAway(benchmark::State& state) {
  constexpr double kReleaseHeight = 0.005;  // m
  DesignViewHost host;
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
