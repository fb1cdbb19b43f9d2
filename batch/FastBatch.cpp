#include "batch/FastBatch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "batch/BatchHost.h"
#include "batch/FastRun.h"
#include "batch/FatesTable.h"
#include "batch/OutputFile.h"
#include "batch/ProgressLine.h"
#include "model/Constants.h"
#include "model/Errors.h"
#include "model/FastEngine.h"
#include "output/PlotViews.h"

namespace velmora {

namespace {

// Nanoseconds of the real-time clock, with the process id in the high bits for runs
// started in the same nanosecond on several nodes.
std::uint64_t FastClockSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(now).count());
  return ns ^ (static_cast<std::uint64_t>(getpid()) << 40);
}

int Threads(int jobs) {
  if (jobs > 0) return jobs;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

StudySummary RunFastBatch(const BatchOptions& options, char separator, OutputFile* fates,
                          ProgressLine* progress, PlotViews* views) {
  BatchHost host(options, separator, progress);
  // The exact run's set-up, in its order: the particle count, the diameter and density
  // with the time step and time limit they give, then the release height.
  const int n = host.IntegerField(Field::NumParticle);
  host.SetProgressMax(n);
  FastRunInputs inputs;
  inputs.diameter = host.RealField(Field::DiameterEdit);
  inputs.density = host.RealField(Field::DensityEdit);
  inputs.forces = options.forces;
  inputs.seed = options.seeded ? options.seed : FastClockSeed();
  // Its errors come before the release height's: 0.5 stands in for that meanwhile.
  static_cast<void>(FastEngine(inputs));
  inputs.releaseRatio = host.RealField(Field::InitPosition);

  const std::int64_t first = options.range.first;
  const std::int64_t last = std::min(options.range.last, n);
  // The force model reads the plate velocity for drag and Saffman lift only, at a
  // particle's first step: a text that is no number fails where a particle takes one.
  inputs.plateVelocity = 0;
  if (inputs.forces.Has(Force::Drag) || inputs.forces.Has(Force::Saffman)) {
    try {
      inputs.plateVelocity = host.RealField(Field::Velocity);
    } catch (const ConvertError&) {
      if (first <= last && FastEngine(inputs).TakesSteps()) throw;
    }
  }
  const FastEngine engine(inputs);

  StudySummary summary;
  summary.y0 = summary.yMax = summary.yMin = engine.ReleaseHeight();
  summary.seed = inputs.seed;
  DiffusionSample diffusion;
  std::int64_t handedOut = first - 1;
  std::function<void(long, double)> showProgress;
  if (progress) showProgress = [progress](long steps, double done) { progress->Update(steps, done); };
  RunFastOnThreads(
      engine, first, last, Threads(options.jobs), [&host] { return host.RunFlag(); },
      [&](const ParticleEnd& result) {
        const ParticleEnd& end = result;
        summary.Count(end.fate, end.steps);
        TakeExtremes(end, summary.yMax, summary.yMin);
        if (fates) fates->Write(FatesRow(static_cast<int>(result.particle), end));
        diffusion += end.diffusion;  // in particle order, so the sums are every split's
        handedOut = result.particle;
      },
      showProgress);
  host.SetProgressVisible(false);
  if (ReportsDiffusion(options, separator))
    summary.diffusion = EstimateDiffusion(diffusion, engine.TimeStep(), engine.RelaxationTime());

  if (views) {
    // The exact run's drawing of the same particles, step by step, after the run.
    const double y0 = engine.ReleaseHeight();
    views->FrameViews();
    views->ShowHeightWindow(y0);
    const std::int64_t drawnLast = std::min(handedOut, first + kFastDrawnParticles - 1);
    for (std::int64_t i = first; i <= drawnLast; ++i) {
      views->StartTraces(y0);
      double xPrev = 0, yPrev = y0;
      engine.Trace(i, [&](double x, double y) {
        views->DrawStep(xPrev, yPrev, x, y);
        xPrev = x;
        yPrev = y;
      });
    }
  }
  return summary;
}

}  // namespace velmora
