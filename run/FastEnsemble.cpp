#include "run/FastEnsemble.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "model/Constants.h"
#include "model/Errors.h"
#include "model/FastEngine.h"
#include "output/PlotViews.h"
#include "run/EnsembleHost.h"
#include "run/FastRun.h"

namespace velmora {

namespace {

// Nanoseconds of the real-time clock, with the process id in the high bits for runs
// started in the same nanosecond on several nodes.
std::uint64_t FastClockSeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(now).count());
  return ns ^ (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace

namespace {

std::string SimdEnvironment() {
  const char* value = std::getenv("VELMORA_SIMD");
  return value ? value : "";
}

}  // namespace

std::string SimdEnvironmentProblem() {
  const std::string problem = SimdChoiceProblem(SimdEnvironment());
  return problem.empty() ? problem : "VELMORA_SIMD: " + problem;
}

void UseSimdEnvironment() {
  // The choice VELMORA_SIMD last put in force. Unset, the variable lifts only its own
  // restriction, not one that a test or a benchmark made through SetSimdTarget.
  static std::mutex lock;
  static std::string inForce;
  const std::string problem = SimdEnvironmentProblem();
  if (!problem.empty()) throw std::invalid_argument(problem);
  const std::string choice = SimdEnvironment();
  const std::lock_guard<std::mutex> hold(lock);
  if (choice.empty() && inForce.empty()) return;
  ChooseSimd(choice);
  inForce = choice;
}

namespace {

struct FastSetUp {
  FastRunInputs inputs;
  std::int64_t first = 1, last = 0;
};

FastSetUp SetUpFast(const EnsemblePlan& plan, EnsembleHost& host) {
  FastSetUp set;
  FastRunInputs& inputs = set.inputs;
  // The exact run's set-up, in its order: the particle count, the diameter and density
  // with the time step and time limit they give, then the release height.
  const int n = host.IntegerField(Field::NumParticle);
  host.SetProgressMax(n);
  inputs.diameter = host.RealField(Field::DiameterEdit);
  inputs.density = host.RealField(Field::DensityEdit);
  inputs.forces = plan.forces;
  inputs.seed = plan.seed ? *plan.seed : FastClockSeed();
  // Its errors come before the release height's: 0.5 stands in for that meanwhile.
  static_cast<void>(FastEngine(inputs));
  inputs.releaseRatio = host.RealField(Field::InitPosition);

  const std::int64_t first = plan.range ? plan.range->first : 1;
  const std::int64_t last = std::min<std::int64_t>(plan.range ? plan.range->last : n, n);
  set.first = first;
  set.last = last;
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
  return set;
}

}  // namespace

void CheckFastSetUp(const ResolvedPlan& plan) {
  EnsembleHost host(plan, nullptr);
  const FastSetUp set = SetUpFast(plan.Plan(), host);
  static_cast<void>(FastEngine(set.inputs));
}

EnsembleSummary RunFastEnsemble(const ResolvedPlan& resolved, const EnsembleSinks& sinks,
                                const std::function<void(const ParticleEnd&)>& each,
                                PlotViews* views) {
  UseSimdEnvironment();
  const EnsemblePlan& plan = resolved.Plan();
  EnsembleHost host(resolved, &sinks);
  const FastSetUp set = SetUpFast(plan, host);
  const FastRunInputs& inputs = set.inputs;
  const std::int64_t first = set.first, last = set.last;
  const FastEngine engine(inputs);

  EnsembleSummary summary;
  summary.y0 = summary.yMax = summary.yMin = engine.ReleaseHeight();
  summary.seed = inputs.seed;
  const ParticleTimes times = ParticleTimesOf(resolved);
  summary.timeStep = times.timeStep;
  summary.tau = times.tau;
  DiffusionSample diffusion;
  std::int64_t handedOut = first - 1;
  std::function<void(long, double)> showProgress;
  const std::int64_t particles = std::max<std::int64_t>(0, last - first + 1);
  if (sinks.progress)
    showProgress = [&](long steps, double done) { sinks.progress({particles, steps, done}); };
  RunFastOnThreads(
      engine, first, last, JobThreads(plan.jobs), [&host] { return host.RunFlag(); },
      [&](const ParticleEnd& end) {
        summary.Count(end.fate, end.steps);
        TakeExtremes(end, summary.yMax, summary.yMin);
        each(end);
        diffusion += end.diffusion;  // in particle order, so the sums are every split's
        handedOut = end.particle;
      },
      showProgress);
  if (ReportsDiffusion(resolved))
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
