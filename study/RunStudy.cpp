#include "study/RunStudy.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "run/OutputPaths.h"
#include "run/ProgressLine.h"
#include "batch/RunBatch.h"
#include "model/Errors.h"
#include "model/RandomGenerator.h"
#include "model/RunHost.h"
#include "study/StudyOptions.h"
#include "study/StudyTable.h"
#include "text/DecimalSeparator.h"
#include "text/FieldConversion.h"

extern char** environ;

namespace velmora {

namespace {

constexpr const char* kProgram = "velmora-study";

int BadCommandLine(std::ostream& err, const std::string& reason) {
  err << kProgram << ": " << reason << '\n' << StudyUsage();
  return 2;
}

// The study's seed where none is given: the clock's nanoseconds, spread over 64 bits.
std::uint64_t ClockStudySeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return SplitMix64(static_cast<std::uint64_t>(ns) ^ ClockSeed(), 0);
}

bool BrownianOn(const std::string& forces) {
  if (forces.empty()) return DefaultForceChecked(Force::Brownian);
  std::istringstream list(forces);
  std::string name;
  while (std::getline(list, name, ','))
    if (name == "brownian") return true;
  return false;
}

// A field's number for the table; the window's initial text where the study gave none.
double FieldValue(const std::string& text, Field field, char separator) {
  if (text.empty()) return static_cast<double>(ParseRealField(DefaultFieldText(field), '.'));
  return static_cast<double>(ParseRealField(text, separator));
}

std::string Duration(double seconds) {
  const long s = std::lround(seconds);
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

// The whole grid on one line redrawn in place, in the runner's style: the point running,
// the particles done over all points, and the time left at the pace so far.
class GridProgress {
 public:
  GridProgress(std::ostream* out, int points, long particlesPerPoint)
      : m_out(out), m_points(points), m_total(particlesPerPoint * points),
        m_perPoint(particlesPerPoint), m_start(MonotonicSeconds()) {}
  void Show(int point, bool finished) {
    if (!m_out) return;
    const long done = m_perPoint * (finished ? point : point - 1);
    const double elapsed = MonotonicSeconds() - m_start;
    char line[160];
    int length = std::snprintf(line, sizeof line, "\rpoint %d of %d  %ld of %ld particles", point,
                               m_points, done, m_total);
    if (finished && point == m_points)
      length += std::snprintf(line + length, sizeof line - length, "  %s elapsed",
                              Duration(elapsed).c_str());
    else if (done > 0)
      length += std::snprintf(line + length, sizeof line - length, "  about %s left",
                              Duration(elapsed * (m_total - done) / done).c_str());
    *m_out << std::string_view(line, length) << "        " << std::flush;
    if (finished && point == m_points) *m_out << '\n';
    m_shown = true;
  }
  bool Shown() const { return m_shown; }

 private:
  std::ostream* m_out;
  int m_points;
  long m_total, m_perPoint;
  double m_start;
  bool m_shown = false;
};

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

std::vector<std::string> PointCommandLine(
    const std::string& engine, std::uint64_t seed, const std::string& jobs,
    const std::string& particles, const std::string& fatesPath,
    const std::vector<std::pair<std::string, std::string>>& inputs, const std::string& forces) {
  std::vector<std::string> args;
  args.insert(args.end(), {"--engine", engine});
  args.insert(args.end(), {"--no-trajectories", "--seed", std::to_string(seed)});
  if (!jobs.empty()) args.insert(args.end(), {"--jobs", jobs});
  if (!particles.empty()) args.insert(args.end(), {"--particles", particles});
  args.insert(args.end(), {"--fates", fatesPath});
  for (const auto& [option, text] : inputs)
    if (!text.empty()) args.insert(args.end(), {"--" + option, text});
  if (!forces.empty()) args.insert(args.end(), {"--forces", forces});
  return args;
}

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
             const std::string& plotScript) {
  const char separator = UserDecimalSeparator();
  StudyOptions options;
  std::string error;
  if (!ParseStudyOptions(args, separator, options, error)) return BadCommandLine(err, error);
  if (options.help) {
    out << StudyUsage();
    return 0;
  }
  const std::uint64_t studySeed = options.seeded ? options.seed : ClockStudySeed();
  if (!options.seeded) out << "seed " << studySeed << '\n' << std::flush;

  // The grid in row order: point g's index into each axis, the last axis fastest.
  std::size_t points = 1;
  for (const StudyAxis& axis : options.axes) points *= axis.values.size();
  long particlesPerPoint = 0;
  try {
    particlesPerPoint = ParseIntegerField(options.particles.empty()
                                              ? DefaultFieldText(Field::NumParticle)
                                              : options.particles);
  } catch (const Error&) {
    // The runner reports it as the window does, at the first point.
  }

  const std::string tablePath = InDirectory(options.directory, "study.csv");
  std::ofstream table(tablePath, std::ios::binary);
  if (!table) {
    err << kProgram << ": cannot write " << tablePath << '\n';
    return 1;
  }
  table << StudyHeader() << std::flush;
  std::string fatesTemplate = InDirectory(options.directory, ".study-fates-XXXXXX");
  const int fatesFd = mkstemp(fatesTemplate.data());
  if (fatesFd < 0) {
    err << kProgram << ": cannot write in " << options.directory << '\n';
    return 1;
  }
  close(fatesFd);
  const std::string fatesPath = fatesTemplate;

  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  GridProgress progress(terminal ? &err : nullptr, static_cast<int>(points), particlesPerPoint);
  int status = 0;
  for (std::size_t g = 1; g <= points && status == 0; ++g) {
    StudyOptions point = options;
    std::size_t rest = g - 1;
    for (std::size_t a = options.axes.size(); a-- > 0;) {
      const StudyAxis& axis = options.axes[a];
      const std::string& value = axis.values[rest % axis.values.size()];
      rest /= axis.values.size();
      switch (axis.input) {
        case StudyInput::InitPosition: point.initPosition = value; break;
        case StudyInput::Velocity: point.velocity = value; break;
        case StudyInput::Diameter: point.diameter = value; break;
        case StudyInput::Density: point.density = value; break;
      }
    }
    const std::uint64_t seed = SplitMix64(studySeed, g);
    const std::vector<std::string> command = PointCommandLine(
        options.engine, seed, options.jobs, options.particles, fatesPath,
        {{"init-position", point.initPosition}, {"velocity", point.velocity},
         {"diameter", point.diameter}, {"density", point.density}},
        options.forces);
    progress.Show(static_cast<int>(g), false);
    std::ostringstream summary, runErr;
    const int runStatus = RunBatch(command, summary, runErr);
    if (runStatus != 0) {
      if (progress.Shown()) err << '\n';
      err << kProgram << ": grid point " << g << ": " << runErr.str();
      status = runStatus;
      break;
    }
    try {
      StudyRow row;
      row.inputs = {FieldValue(point.initPosition, Field::InitPosition, separator),
                    FieldValue(point.velocity, Field::Velocity, separator),
                    FieldValue(point.diameter, Field::DiameterEdit, separator),
                    FieldValue(point.density, Field::DensityEdit, separator)};
      row.forces = options.forces.empty() ? "drag,brownian,gravity" : options.forces;
      row.engine = options.engine;
      row.seed = seed;
      row.fates = ReadFatesFile(fatesPath);
      row.particles = static_cast<long>(row.fates.tEnd.size());
      row.diffusionApplies = BrownianOn(options.forces) && row.inputs[1] == 0;
      if (row.diffusionApplies) {
        row.diffusion = ParseSummaryDiffusion(summary.str());
        row.diffusionTheory = DiffusionTheory(
            point.diameter.empty() ? ParseRealField(DefaultFieldText(Field::DiameterEdit), '.')
                                   : ParseRealField(point.diameter, separator));
      }
      table << FormatStudyRow(row) << std::flush;
    } catch (const std::exception& e) {
      if (progress.Shown()) err << '\n';
      err << kProgram << ": grid point " << g << ": " << e.what() << '\n';
      status = 1;
    }
    if (status == 0) progress.Show(static_cast<int>(g), true);
  }
  std::remove(fatesPath.c_str());
  if (status != 0) return status;
  if (!table.flush()) {
    err << kProgram << ": cannot write " << tablePath << '\n';
    return 1;
  }
  out << "table " << tablePath << '\n' << std::flush;

  if (plotScript.empty()) return 0;
  const int plotStatus = Spawn(plotScript, {"--out", options.directory, "--seed",
                                            std::to_string(studySeed), tablePath});
  if (plotStatus != 0) {
    err << kProgram << ": the figures were not drawn (" << plotScript << " "
        << (plotStatus < 0 ? std::string("did not run") : "ended with status " + std::to_string(plotStatus))
        << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace velmora
