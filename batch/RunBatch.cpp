#include "batch/RunBatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <iostream>
#include <optional>

#include "batch/BatchOptions.h"
#include "batch/SummaryText.h"
#include "output/TrajectoryFiles.h"
#include "run/Ensemble.h"
#include "run/FastEnsemble.h"
#include "run/MergeFates.h"
#include "run/OutputPaths.h"
#include "run/ProgressLine.h"
#include "run/ResolvedPlan.h"
#include "run/StopOnInterrupt.h"
#include "text/DecimalSeparator.h"
#include "text/ErrorText.h"

namespace velmora {

namespace {

int BadCommandLine(std::ostream& err, const std::string& reason) {
  err << "velmora-batch: " << reason << '\n' << BatchUsage();
  return 2;
}

std::string FieldOption(Field field) {
  switch (field) {
    case Field::InitPosition: return "--init-position";
    case Field::Velocity: return "--velocity";
    case Field::DiameterEdit: return "--diameter";
    case Field::DensityEdit: return "--density";
    case Field::NumParticle: break;
  }
  return "--particles";
}

// A folder's path compared by its text: "", "." and "./" are the current one, "out/" is "out".
std::string FolderText(const std::string& path) {
  std::string folder = std::filesystem::path(path.empty() ? "." : path).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// --out that names something other than a folder: nothing could be created in it.
std::string NotAFolder(const std::string& directory) {
  struct stat entry;
  if (::stat(directory.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode))
    return "--out '" + directory + "': not a folder";
  return {};
}

// Whether a new file's creation failed for a reason of its folder's (missing, not
// writable, not a folder, a name too long, no room), not of the process's (no descriptor).
bool FolderFault(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: case EACCES: case EPERM: case EROFS: case ENAMETOOLONG:
    case ELOOP: case ENOSPC: case EDQUOT:
      return true;
    default:
      return false;
  }
}

// A run's or a merge's error as the runner prints it: a field's with its option before the
// window's message, a new file that could not be created in DIR as DIR's, others as the
// error box shows them.
void PrintRunError(const std::string& directory, std::ostream& err) {
  try {
    throw;
  } catch (const FieldConvertError& e) {
    err << "velmora-batch: " << FieldOption(e.WhichField()) << ": " << ErrorBoxText(e.what())
        << '\n';
  } catch (const FileCreationError& e) {
    // A name that is there already (a folder, a file not to be written) is the file's fault.
    struct stat entry;
    const bool named = ::lstat(e.Path().c_str(), &entry) == 0;
    if (!named && FolderFault(e.Errno()) && FolderText(std::filesystem::path(e.Path()).parent_path().string()) ==
                      FolderText(directory))
      err << "velmora-batch: --out '" << directory << "': cannot create files there ("
          << std::strerror(e.Errno()) << ")\n";
    else
      err << ErrorBoxText(e.what()) << '\n';
  } catch (const Error& e) {
    err << ErrorBoxText(e.what()) << '\n';
  }
}

std::string MergeConflict(const BatchOptions& options) {
  const std::string merged = InDirectory(options.directory, options.mergeFates);
  for (const std::string& input : options.mergeInputs)
    if (SameFile(merged, InDirectory(options.directory, input)))
      return "--merge-fates names the same file as the input " + input;
  return {};
}

FatesMerge MergeOf(const BatchOptions& options) {
  FatesMerge merge;
  merge.directory = options.directory;
  merge.output = options.mergeFates;
  merge.inputs = options.mergeInputs;
  if (options.particles) merge.particles = *options.particles;
  if (options.initPosition) merge.initPosition = *options.initPosition;
  if (options.engine == Engine::Fast && options.seeded) merge.seed = options.seed;
  return merge;
}

// The merge: its status (0 done, 1 failed), the summary on out and the reason for a
// failure on err.
int RunMerge(const BatchOptions& options, char separator, std::ostream& out, std::ostream& err) {
  // Nothing to finish first: Ctrl-C ends the merge at once, with the file it was writing.
  StopOnInterrupt interrupt({}, StopOnInterrupt::Ends::AtFirst);
  FatesMerge merge = MergeOf(options);
  merge.writing = [&](const std::string& path) { interrupt.RemoveOnSecondInterrupt({path}); };
  try {
    const EnsembleSummary summary = MergeFates(merge, separator);
    interrupt.KeepFiles();
    out << FormatSummary(summary, separator) << std::flush;
  } catch (const UnreadableInput& e) {
    // As command-line tools report a file they cannot read: the system's own words.
    err << "velmora-batch: " << e.what() << '\n';
    return 1;
  } catch (const Error&) {
    PrintRunError(options.directory, err);
    return 1;
  }
  return 0;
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
  const EnsemblePlan plan = EnsemblePlanOf(options);
  if (plan.engine == Engine::Fast && options.mergeFates.empty()) {
    // The environment, not the command line: its reason alone, without the usage.
    const std::string simd = SimdEnvironmentProblem();
    if (!simd.empty()) {
      err << "velmora-batch: " << simd << '\n';
      return 2;
    }
  }
  const char separator = UserDecimalSeparator();
  // The run's fields, converted once for the checks and the run.
  std::optional<ResolvedPlan> resolved;
  if (options.mergeFates.empty()) resolved.emplace(plan, separator);
  error = resolved ? EnsemblePlanProblem(*resolved) : MergeConflict(options);
  if (!error.empty()) return BadCommandLine(err, error);
  error = NotAFolder(options.directory);
  if (!error.empty()) return BadCommandLine(err, error);

  if (!resolved) return RunMerge(options, separator, out, err);

  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  // On a terminal the notice starts below the progress line.
  StopOnInterrupt interrupt(std::string(terminal ? "\n" : "") +
                            "velmora-batch: stopping after the particles in flight; Ctrl-C "
                            "again stops at once and removes the files being written\n");
  std::vector<std::string> written;
  if (plan.trajectories)
    for (const char* name : {kOutputFileName, kOutplotFileName})
      written.push_back(InDirectory(plan.directory, name));
  if (!plan.fates.empty()) written.push_back(InDirectory(plan.directory, plan.fates));
  interrupt.RemoveOnSecondInterrupt(written);
  std::optional<ProgressLine> progress;
  if (terminal) progress.emplace(err, MonotonicSeconds);
  EnsembleSinks sinks;
  sinks.stopRequested = [] { return StopOnInterrupt::StopRequested(); };
  if (progress)
    sinks.progress = [&](const EnsembleProgress& p) {
      progress->SetParticles(static_cast<int>(p.particles));
      progress->Update(p.steps, p.particlesDone);
    };
  sinks.summary = [&](const EnsembleSummary& summary) {
    if (progress) progress->Finish();
    out << FormatSummary(summary, separator) << std::flush;
  };
  try {
    RunEnsemble(*resolved, sinks);
    interrupt.KeepFiles();
  } catch (const Error&) {
    interrupt.KeepFiles();
    if (progress && progress->Shown()) err << '\n';
    PrintRunError(options.directory, err);
    return 1;
  }
  return 0;
}

}  // namespace velmora
