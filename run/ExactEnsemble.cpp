#include "run/ExactEnsemble.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"
#include "model/Particle.h"
#include "model/RandomGenerator.h"
#include "output/PlotViews.h"
#include "output/TrajectoryFiles.h"
#include "run/EnsembleHost.h"
#include "run/ExactRun.h"
#include "run/HeadlessViews.h"
#include "run/Jobs.h"

namespace velmora {

namespace {

// Counts each particle's fate for the summary, adds its diffusion windows and passes its
// end on, in particle order.
class EndObserver : public RunObserver {
 public:
  explicit EndObserver(const std::function<void(const ParticleEnd&)>& each) : m_each(each) {}
  const EnsembleSummary& Summary() const { return m_summary; }
  const DiffusionSample& Diffusion() const { return m_diffusion; }

  void ParticleEnded(int, const ParticleEnd& end) override {
    m_summary.Count(end.fate, end.steps);
    m_diffusion += end.diffusion;
    m_each(end);
  }
  void RunEnded(double y0, double yMax, double yMin) override {
    m_summary.y0 = y0;
    m_summary.yMax = yMax;
    m_summary.yMin = yMin;
  }

 private:
  const std::function<void(const ParticleEnd&)>& m_each;
  EnsembleSummary m_summary;
  DiffusionSample m_diffusion;
};

ParticleRange RangeOf(const EnsemblePlan& plan) { return plan.range.value_or(ParticleRange{}); }

// The seeds of every evaluation: from the plan's seed by particle and evaluation, else the
// clock.
RandomGenerator GeneratorFor(const EnsemblePlan& plan) {
  return plan.seed ? RandomGenerator::ForSeed(*plan.seed) : RandomGenerator();
}

// One thread of a run on several: its own host, views and generator.
struct ExactThread {
  ExactThread(const ResolvedPlan& plan, const EnsembleSinks& stopOnly)
      : host(plan, &stopOnly), viewHost(plan.Separator()), plotViews(viewHost) {}
  EnsembleHost host;
  HeadlessViewHost viewHost;
  PlotViews plotViews;
  ReplotOnlyViews replotOnly;
};

// No more threads than particles to trace: each costs its own views.
int Threads(const ResolvedPlan& plan) {
  int threads = JobThreads(plan.Plan().jobs);
  const ParticleRange range = RangeOf(plan.Plan());
  // A count that is no number fails in the run as it would on one thread.
  const ResolvedField& count = plan[Field::NumParticle];
  if (count.IsNumber()) {
    const long last = std::min(count.Integer(), range.last);
    const long particles = last - range.first + 1;
    threads = static_cast<int>(std::clamp<long>(particles, 1, threads));
  }
  return threads;
}

// The diffusion estimates of an exact run, from the time step and relaxation time its set-up
// gave. A relaxation time beyond the double range fails the force model at a first step, so
// such a run took none and has no window to scale: its estimates are "none", not an error
// raised after every particle has ended.
DiffusionEstimates ExactDiffusion(const ParticleTimes& times, const DiffusionSample& total) {
  if (!times.tau) return EstimateDiffusion(DiffusionSample{}, times.timeStep, 0);
  return EstimateDiffusion(total, times.timeStep, *times.tau);
}

}  // namespace

EnsembleSummary RunExactEnsemble(const ResolvedPlan& resolved, const EnsembleSinks& sinks,
                                 const std::function<void(const ParticleEnd&)>& each,
                                 PlotViews* drawn) {
  const EnsemblePlan& plan = resolved.Plan();
  EnsembleHost host(resolved, &sinks);
  ReplotOnlyViews replotOnly;
  RunViews& views = drawn ? static_cast<RunViews&>(*drawn) : replotOnly;
  EndObserver observer(each);
  std::optional<TrajectoryFiles> files;
  if (plan.trajectories && !sinks.trajectories) files.emplace(plan.directory);
  NoTrajectories none;
  TrajectoryStore& store = sinks.trajectories ? *sinks.trajectories
                           : files            ? static_cast<TrajectoryStore&>(*files)
                                              : none;

  // A store of the caller's takes its steps on one thread: only the files gather the
  // threads' lines in order.
  const int jobs = sinks.trajectories ? 1 : Threads(resolved);
  if (jobs == 1) {
    RandomGenerator random = GeneratorFor(plan);
    Execute(host, views, store, random, &observer, RangeOf(plan));
  } else {
    EnsembleSinks stopOnly;
    stopOnly.stopRequested = sinks.stopRequested;
    std::vector<std::unique_ptr<ExactThread>> parts;
    std::vector<RunThread> threads;
    for (int k = 0; k < jobs; ++k) {
      parts.push_back(std::make_unique<ExactThread>(resolved, stopOnly));
      ExactThread& part = *parts.back();
      threads.push_back({&part.host,
                         drawn ? static_cast<RunViews*>(&part.plotViews) : &part.replotOnly,
                         GeneratorFor(plan)});
    }
    ParallelProgress showProgress;
    if (sinks.progress)
      showProgress = [&](long steps, double done) {
        sinks.progress({host.Particles(), steps, done});
      };
    ExecuteOnThreads(host, views, files ? &*files : nullptr, threads, &observer, RangeOf(plan),
                     showProgress, [&] {
                       if (drawn)
                         for (const auto& part : parts) drawn->AddLiveTraces(part->plotViews);
                     });
  }
  EnsembleSummary summary = observer.Summary();
  const ParticleTimes times = ParticleTimesOf(resolved);
  summary.timeStep = times.timeStep;
  summary.tau = times.tau;
  if (ReportsDiffusion(resolved)) summary.diffusion = ExactDiffusion(times, observer.Diffusion());
  return summary;
}

void CheckExactSetUp(const ResolvedPlan& plan) {
  EnsembleHost host(plan, nullptr);
  ReplotOnlyViews views;
  NoTrajectories none;
  SetUpRun(host, views, none);
}

}  // namespace velmora
