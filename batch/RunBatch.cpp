#include "batch/RunBatch.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>

#include "batch/BatchHost.h"
#include "batch/BatchOptions.h"
#include "batch/FatesTable.h"
#include "batch/HeadlessViews.h"
#include "batch/OutputFile.h"
#include "batch/OutputPaths.h"
#include "batch/ProgressLine.h"
#include "batch/StopOnInterrupt.h"
#include "batch/StudySummary.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "output/PlotViews.h"
#include "output/PngWriter.h"
#include "output/TrajectoryFiles.h"
#include "ui/DecimalSeparator.h"
#include "ui/ErrorText.h"

namespace velmora {

namespace {

// Counts each particle's fate for the summary and writes its row of the fates file.
class StudyObserver : public RunObserver {
 public:
  explicit StudyObserver(OutputFile* fates) : m_fates(fates) {
    if (m_fates) m_fates->Write(FatesHeader());
  }
  const StudySummary& Summary() const { return m_summary; }

  void ParticleEnded(int i, ParticleFate fate, long steps, double t, double x, double y) override {
    m_summary.Count(fate, steps);
    if (m_fates) m_fates->Write(FatesRow(i, fate, steps, t, x, y));
  }
  void RunEnded(double y0, double yMax, double yMin) override {
    m_summary.y0 = y0;
    m_summary.yMax = yMax;
    m_summary.yMin = yMin;
  }

 private:
  OutputFile* m_fates;
  StudySummary m_summary;
};

// The clock is the seed source again once the run is over, however it ends.
class SeedSourceScope {
 public:
  explicit SeedSourceScope(const BatchOptions& options) {
    if (options.seeded) SetSeedSource(SplitMixSeeds(options.seed));
  }
  ~SeedSourceScope() { SetSeedSource({}); }
  SeedSourceScope(const SeedSourceScope&) = delete;
  SeedSourceScope& operator=(const SeedSourceScope&) = delete;
};

int BadCommandLine(std::ostream& err, const std::string& reason) {
  err << "velmora-batch: " << reason << '\n' << BatchUsage();
  return 2;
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
  error = SameFileConflict(options);
  if (!error.empty()) return BadCommandLine(err, error);

  const StopOnInterrupt interrupt;
  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  std::optional<ProgressLine> progress;
  if (terminal) progress.emplace(err, MonotonicSeconds);
  const char separator = UserDecimalSeparator();
  std::unique_ptr<OutputFile> fates;
  std::unique_ptr<OutputFile> pictures[3];
  try {
    // The runner's own files are created before the run, so a bad path costs no run.
    if (!options.fates.empty())
      fates = std::make_unique<OutputFile>(InDirectory(options.directory, options.fates));
    if (!options.pngPrefix.empty()) {
      const std::string prefix = InDirectory(options.directory, options.pngPrefix);
      for (int k = 0; k < 3; ++k)
        pictures[k] = std::make_unique<OutputFile>(prefix + kPictures[k].suffix);
    }

    BatchHost host(options, separator, progress ? &*progress : nullptr);
    HeadlessViewHost viewHost(separator);
    PlotViews plotViews(viewHost);
    ReplotOnlyViews replotOnly;
    RunViews& views = pictures[0] ? static_cast<RunViews&>(plotViews) : replotOnly;
    StudyObserver observer(fates.get());
    {
      SeedSourceScope seeds(options);
      Execute(host, views, options.directory, &observer);
    }
    if (fates) fates->Close();
    out << FormatSummary(observer.Summary(), separator) << std::flush;
    for (int k = 0; k < 3 && pictures[k]; ++k) {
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
