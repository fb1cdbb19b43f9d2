#include "batch/RunBatch.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "batch/BatchHost.h"
#include "batch/BatchOptions.h"
#include "batch/FastBatch.h"
#include "batch/FatesTable.h"
#include "batch/HeadlessViews.h"
#include "batch/MergeFates.h"
#include "batch/OutputFile.h"
#include "batch/OutputPaths.h"
#include "batch/ParallelRun.h"
#include "batch/ProgressLine.h"
#include "batch/StopOnInterrupt.h"
#include "batch/StudySummary.h"
#include "model/Constants.h"
#include "model/FloatingPoint.h"
#include "model/Particle.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "output/PlotViews.h"
#include "output/PngWriter.h"
#include "output/TrajectoryFiles.h"
#include "text/DecimalSeparator.h"
#include "text/ErrorText.h"
#include "text/FieldConversion.h"

namespace velmora {

namespace {

// Counts each particle's fate for the summary, adds its diffusion windows and writes its
// row of the fates file, in particle order.
class StudyObserver : public RunObserver {
 public:
  explicit StudyObserver(OutputFile* fates) : m_fates(fates) {}
  const StudySummary& Summary() const { return m_summary; }
  const DiffusionSample& Diffusion() const { return m_diffusion; }

  void ParticleEnded(int i, const ParticleEnd& end) override {
    m_summary.Count(end.fate, end.steps);
    m_diffusion += end.diffusion;
    if (m_fates) m_fates->Write(FatesRow(i, end));
  }
  void RunEnded(double y0, double yMax, double yMin) override {
    m_summary.y0 = y0;
    m_summary.yMax = yMax;
    m_summary.yMin = yMin;
  }

 private:
  OutputFile* m_fates;
  StudySummary m_summary;
  DiffusionSample m_diffusion;
};

// The seeds of every evaluation: from --seed by particle and evaluation, else the clock.
RandomGenerator GeneratorFor(const BatchOptions& options) {
  return options.seeded ? RandomGenerator::ForSeed(options.seed) : RandomGenerator();
}

int BadCommandLine(std::ostream& err, const std::string& reason) {
  err << "velmora-batch: " << reason << '\n' << BatchUsage();
  return 2;
}

// A range past the run's N is a bad command line. A particle count that is no integer is
// left to the run, which fails on it as the window does.
std::string RangeBeyondTheRun(const BatchOptions& options) {
  if (!options.ranged) return {};
  int n;
  try {
    n = ParseIntegerField(options.particles);
  } catch (const ConvertError&) {
    return {};
  }
  if (options.range.last <= n) return {};
  return "range " + std::to_string(options.range.first) + ":" +
         std::to_string(options.range.last) + " is outside the run's particles 1 to " +
         std::to_string(n);
}

std::string MergeConflict(const BatchOptions& options) {
  const std::string merged = InDirectory(options.directory, options.mergeFates);
  for (const std::string& input : options.mergeInputs)
    if (SameFile(merged, InDirectory(options.directory, input)))
      return "--merge-fates names the same file as the input " + input;
  return {};
}

// One thread of a run on several: its own host, views and generator.
struct BatchThread {
  BatchThread(const BatchOptions& options, char separator)
      : host(options, separator, nullptr), viewHost(separator), plotViews(viewHost) {}
  BatchHost host;
  HeadlessViewHost viewHost;
  PlotViews plotViews;
  ReplotOnlyViews replotOnly;
};

// No more threads than particles to trace: each costs its own views.
int Threads(const BatchOptions& options) {
  int threads = options.jobs > 0
                    ? options.jobs
                    : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  try {
    const int n = ParseIntegerField(options.particles);
    const long last = std::min(n, options.range.last);
    const long particles = last - options.range.first + 1;
    threads = static_cast<int>(std::clamp<long>(particles, 1, threads));
  } catch (const ConvertError&) {
    // The run fails on the text as it would on one thread.
  }
  return threads;
}

// The diffusion estimates of an exact run, from its time step and the force model's
// relaxation time, each formed as they form them.
DiffusionEstimates ExactDiffusion(const BatchOptions& options, char separator,
                                  const DiffusionSample& total) {
  ClearFloatingPointErrors();
  const double d = Store(ParseRealField(options.diameter, separator) * kMetresPerMicron);
  const long double density = ParseRealField(options.density, separator);
  const double dt = TimeStep(d, density);
  const double tau = RelaxationTime(d, Store(density));
  return EstimateDiffusion(total, dt, tau);
}

// The run on the exact engine, on one thread or several; plotViews get the live traces
// where drawn.
StudySummary RunExactBatch(const BatchOptions& options, char separator, OutputFile* fates,
                           ProgressLine* progress, PlotViews& plotViews, bool drawn) {
  BatchHost host(options, separator, progress);
  ReplotOnlyViews replotOnly;
  RunViews& views = drawn ? static_cast<RunViews&>(plotViews) : replotOnly;
  StudyObserver observer(fates);
  std::optional<TrajectoryFiles> files;
  if (!options.noTrajectories) files.emplace(options.directory);
  NoTrajectories none;

  const int jobs = Threads(options);
  if (jobs == 1) {
    RandomGenerator random = GeneratorFor(options);
    Execute(host, views, files ? static_cast<TrajectoryStore&>(*files) : none, random,
            &observer, options.range);
  } else {
    std::vector<std::unique_ptr<BatchThread>> parts;
    std::vector<RunThread> threads;
    for (int k = 0; k < jobs; ++k) {
      parts.push_back(std::make_unique<BatchThread>(options, separator));
      BatchThread& part = *parts.back();
      threads.push_back({&part.host,
                         drawn ? static_cast<RunViews*>(&part.plotViews) : &part.replotOnly,
                         GeneratorFor(options)});
    }
    ParallelProgress showProgress;
    if (progress)
      showProgress = [progress](long steps, double done) { progress->Update(steps, done); };
    ExecuteOnThreads(host, views, files ? &*files : nullptr, threads, &observer, options.range,
                     showProgress, [&] {
                       if (drawn)
                         for (const auto& part : parts) plotViews.AddLiveTraces(part->plotViews);
                     });
  }
  StudySummary summary = observer.Summary();
  if (ReportsDiffusion(options, separator))
    summary.diffusion = ExactDiffusion(options, separator, observer.Diffusion());
  return summary;
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  BatchOptions options;
  std::string error;
  if (!ParseBatchOptions(args, options, error)) return BadCommandLine(err, error);
  if (options.help) {
    out << BatchUsage();
    return 0;
  }
  error = options.mergeFates.empty() ? SameFileConflict(options) : MergeConflict(options);
  if (error.empty()) error = RangeBeyondTheRun(options);
  if (!error.empty()) return BadCommandLine(err, error);

  const char separator = UserDecimalSeparator();
  if (!options.mergeFates.empty()) return RunMergeFates(options, separator, out, err);

  const StopOnInterrupt interrupt;
  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  std::optional<ProgressLine> progress;
  if (terminal) progress.emplace(err, MonotonicSeconds);
  std::unique_ptr<OutputFile> fates;
  std::unique_ptr<OutputFile> pictures[3];
  try {
    // The runner's own files are created before the run, so a bad path costs no run.
    if (!options.fates.empty())
      fates = std::make_unique<OutputFile>(InDirectory(options.directory, options.fates));
    // The fast engine has no live main view to leave.
    const bool fast = options.engine == Engine::Fast;
    if (!options.pngPrefix.empty()) {
      const std::string prefix = InDirectory(options.directory, options.pngPrefix);
      for (int k = 0; k < 3; ++k)
        if (!fast || kPictures[k].view != View::Image3)
          pictures[k] = std::make_unique<OutputFile>(prefix + kPictures[k].suffix);
    }
    if (fates) fates->Write(FatesHeader());

    HeadlessViewHost viewHost(separator);
    PlotViews plotViews(viewHost);
    const bool drawn = !options.pngPrefix.empty();
    ProgressLine* const line = progress ? &*progress : nullptr;
    const StudySummary summary =
        fast ? RunFastBatch(options, separator, fates.get(), line, drawn ? &plotViews : nullptr)
             : RunExactBatch(options, separator, fates.get(), line, plotViews, drawn);
    if (fates) fates->Close();
    out << FormatSummary(summary, separator) << std::flush;
    for (int k = 0; k < 3; ++k) {
      if (!pictures[k]) continue;
      pictures[k]->Write(EncodePng(plotViews.PictureOf(kPictures[k].view)));
      pictures[k]->Close();
    }
  } catch (const Error& e) {
    if (progress && progress->Shown()) err << '\n';
    err << ErrorBoxText(e.what()) << '\n';
    for (auto& picture : pictures)
      if (picture) picture->Discard();
    return 1;
  }
  return 0;
}

}  // namespace velmora
