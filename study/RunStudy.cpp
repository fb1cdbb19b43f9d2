#include "study/RunStudy.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "model/RandomGenerator.h"
#include "run/FastEnsemble.h"
#include "run/OutputPaths.h"
#include "run/ProgressLine.h"
#include "study/Study.h"
#include "study/StudyOptions.h"
#include "study/StudyTable.h"
#include "text/DecimalSeparator.h"
#include "text/ErrorText.h"

extern char** environ;

namespace velmora {

namespace {

constexpr const char* kProgram = "velmora-study";

// A bad command line is one line: the reason alone, without the usage.
int BadCommandLine(std::ostream& err, const std::string& reason) {
  err << kProgram << ": " << reason << '\n';
  return 2;
}

// The study's seed where none is given: the clock's nanoseconds, spread over 64 bits.
std::uint64_t ClockStudySeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return SplitMix64(static_cast<std::uint64_t>(ns) ^ ClockSeed(), 0);
}

// "grid point 2 (diameter=0): ": which point failed, by its number and its values.
std::string PointName(const StudyPointError& e) {
  return "grid point " + std::to_string(e.Point()) + " (" + e.Values() + "): ";
}

// What a stopped study leaves: the rows of points 1 to rows of points.
std::string HeldRows(const std::string& tablePath, std::size_t rows, std::size_t points) {
  if (rows == 0) return tablePath + " holds no row yet";
  const std::string which = rows == 1 ? "the row of point 1"
                                      : "the rows of points 1 to " + std::to_string(rows);
  return tablePath + " holds " + which + " of " + std::to_string(points) +
         "; velmora-plot-study " + tablePath + " draws them";
}

// Runs program with args and waits; its exit status, or -1 where it could not start.
int Spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string FindPlotScript() {
  const std::string name = "velmora-plot-study";
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string path(self, length);
    path = path.substr(0, path.rfind('/') + 1) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  const char* pathList = std::getenv("PATH");
  std::istringstream folders(pathList ? pathList : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string path = (folder.empty() ? std::string(".") : folder) + '/' + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

int RunStudy(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const std::string& plotScript, const std::function<bool()>& stopRequested) {
  const char separator = UserDecimalSeparator();
  StudyOptions options;
  std::string error;
  if (!ParseStudyOptions(args, separator, options, error)) return BadCommandLine(err, error);
  if (options.help) {
    out << StudyUsage();
    return 0;
  }
  struct stat entry;
  if (::stat(options.directory.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode))
    return BadCommandLine(err, "--out '" + options.directory + "': not a folder");
  StudyPlan& study = options.study;
  if (study.run.engine == Engine::Fast) {
    const std::string simd = SimdEnvironmentProblem();
    if (!simd.empty()) return BadCommandLine(err, simd);
  }
  if (!options.seeded) study.seed = ClockStudySeed();
  // Every value, then every point's set-up, before anything is run or written; the points
  // then run as checked.
  std::optional<CheckedStudy> checked;
  try {
    checked.emplace(CheckStudy(study));
  } catch (const StudyValueError& e) {
    return BadCommandLine(err, (e.Varied() ? "--vary " : "--") + e.Field() + ": " +
                                   ErrorBoxText(e.what()));
  } catch (const StudyPointError& e) {
    err << kProgram << ": " << PointName(e) << ErrorBoxText(e.what()) << '\n';
    return 1;
  }
  if (!options.seeded) out << "seed " << study.seed << '\n' << std::flush;

  // The folder is made like mkdir -p, once nothing can fail before a point runs.
  std::error_code madeError;
  std::filesystem::create_directories(options.directory, madeError);
  const auto cannotCreate = [&](const std::string& reason) {
    err << kProgram << ": --out '" << options.directory << "': cannot create files there ("
        << reason << ")\n";
    return 1;
  };
  if (madeError) return cannotCreate(std::strerror(madeError.value()));
  const std::string tablePath = InDirectory(options.directory, "study.csv");
  errno = 0;
  std::ofstream table(tablePath, std::ios::binary);
  if (!table) return cannotCreate(std::strerror(errno ? errno : EIO));
  table << StudyHeader() << std::flush;

  const std::size_t points = StudyPoints(study);
  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  // The runner's progress line over the whole grid: every point's particles and steps.
  std::optional<ProgressLine> progress;
  if (terminal) progress.emplace(err, MonotonicSeconds);
  long stepsBefore = 0, stepsOfPoint = 0;  // of the points finished, of the one running
  StudyCallbacks callbacks;
  std::size_t rows = 0;
  callbacks.row = [&](std::size_t g, const StudyRow& row) {
    table << FormatStudyRow(row) << std::flush;
    rows = g;
    stepsBefore += stepsOfPoint;
    stepsOfPoint = 0;
  };
  callbacks.progress = [&](std::size_t g, const EnsembleProgress& p) {
    if (!progress) return;
    // Every point runs the same number of particles, which its set-up has read.
    const std::int64_t perPoint = p.particles;
    progress->SetParticles(perPoint * static_cast<std::int64_t>(points));
    stepsOfPoint = p.steps;
    progress->SetLabel("point " + std::to_string(g) + " of " + std::to_string(points));
    progress->Update(stepsBefore + p.steps,
                     static_cast<double>(perPoint) * static_cast<double>(g - 1) + p.particlesDone);
  };
  callbacks.stopRequested = stopRequested;
  StudyResult result;
  try {
    result = RunStudyGrid(*checked, callbacks);
  } catch (const StudyPointError& e) {
    if (progress && progress->Shown()) err << '\n';
    err << kProgram << ": " << PointName(e) << ErrorBoxText(e.what()) << '\n';
    return 1;
  }
  if (progress && !result.stopped) progress->Finish();
  if (!table.flush()) {
    err << kProgram << ": cannot write " << tablePath << '\n';
    return 1;
  }
  // A stop after the last row still draws no figure: Ctrl-C asks for none.
  if (result.stopped || (stopRequested && stopRequested())) {
    if (progress && progress->Shown()) err << '\n';
    err << kProgram << ": stopped; " << HeldRows(tablePath, rows, points) << '\n';
    return 130;
  }
  out << "table " << tablePath << '\n' << std::flush;

  if (plotScript.empty()) return 0;
  const int plotStatus = Spawn(plotScript, {"--out", options.directory, "--seed",
                                            std::to_string(study.seed), tablePath});
  if (plotStatus != 0) {
    err << kProgram << ": the figures were not drawn (" << plotScript << " "
        << (plotStatus < 0 ? std::string("did not run") : "ended with status " + std::to_string(plotStatus))
        << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace velmora
