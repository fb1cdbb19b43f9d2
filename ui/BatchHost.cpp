#include "ui/BatchHost.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "model/Constants.h"
#include "model/RandomGenerator.h"
#include "model/RunViews.h"
#include "model/TrajectoryRun.h"
#include "output/NumberFormat.h"
#include "output/PlotViews.h"
#include "output/PngWriter.h"
#include "output/TrajectoryFiles.h"
#include "ui/ErrorText.h"
#include "ui/DecimalSeparator.h"
#include "ui/FieldConversion.h"

namespace velmora {

namespace {

constexpr const char* kForceNames[5] = {"drag", "brownian", "gravity", "saffman", "virtualmass"};
constexpr ParticleFate kFates[4] = {ParticleFate::LowerPlate, ParticleFate::UpperPlate,
                                    ParticleFate::TimeLimit, ParticleFate::XLimit};

// The views' client sizes in the window at its design resolution, in pixels.
constexpr int kMainViewWidth = 649, kMainViewHeight = 385;  // Image3
constexpr int kSmallViewWidth = 129, kSmallViewHeight = 89;  // Image1 and Image2

// The pictures a --png run leaves, in the order they are written.
constexpr struct {
  View view;
  const char* suffix;
} kPictures[3] = {{View::Image3, "-main.png"}, {View::Image2, "-band.png"}, {View::Image1, "-gap.png"}};

// A first Ctrl-C acts like a click on "Stop": the particle in flight is finished and the
// files are closed complete. A second one ends the process as usual.
volatile sig_atomic_t g_stopRequested = 0;
void OnInterrupt(int) { g_stopRequested = 1; }

double MonotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// "0:07", "12:34", "1:02:03".
std::string Duration(double seconds) {
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// One line on a terminal: the share of the run done, the steps per second and the time
// left. The clock is read once every 1024 steps and at each release, and the line is
// redrawn at most four times a second, so a step costs an increment and a test.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& out) : m_out(out), m_start(MonotonicSeconds()) {}

  bool Shown() const { return m_shown; }
  void SetParticles(int n) { m_particles = n; }
  void Release(int i) {
    m_particle = i;
    m_releaseSteps = m_steps;
    ShowIfDue();
  }
  void Step() {
    if ((++m_steps & kClockMask) == 0) ShowIfDue();
  }
  // The run is over: the final figures, and the line is left standing.
  void Finish() {
    if (!m_shown) return;
    Show(MonotonicSeconds(), true);
    m_out << '\n' << std::flush;
  }

 private:
  static constexpr long kClockMask = 1023;
  static constexpr double kRedrawSeconds = 0.25;
  // A particle's share is counted in steps against the most a particle can take.
  static constexpr double kMostStepsPerParticle = kStepsPerParticle + 1;

  void ShowIfDue() {
    const double now = MonotonicSeconds();
    if (m_shown && now - m_lastShown < kRedrawSeconds) return;
    Show(now, false);
  }

  void Show(double now, bool finished) {
    m_shown = true;
    m_lastShown = now;
    const double elapsed = now - m_start;
    double done = 1;
    if (m_particles > 0) {
      const double inFlight =
          finished ? 1 : std::min(1.0, (m_steps - m_releaseSteps) / kMostStepsPerParticle);
      done = (m_particle - 1 + inFlight) / m_particles;
    }
    char line[128];
    int length = std::snprintf(line, sizeof line, "\r%3d%%", static_cast<int>(done * 100));
    if (m_steps > 0 && elapsed > 0)
      length += std::snprintf(line + length, sizeof line - length, "  %.0f steps/s",
                              m_steps / elapsed);
    if (finished)
      length += std::snprintf(line + length, sizeof line - length, "  %s elapsed",
                              Duration(elapsed).c_str());
    else if (m_steps > 0 && done > 0)
      length += std::snprintf(line + length, sizeof line - length, "  about %s left",
                              Duration(elapsed * (1 - done) / done).c_str());
    // Blanks over whatever a longer earlier line left behind.
    m_out << std::string_view(line, length) << "        " << std::flush;
  }

  std::ostream& m_out;
  double m_start;
  double m_lastShown = 0;
  bool m_shown = false;
  int m_particles = 0;
  int m_particle = 0;
  long m_steps = 0;
  long m_releaseSteps = 0;
};

class BatchHost : public RunHost {
 public:
  BatchHost(const BatchOptions& options, char separator, ProgressLine* progress)
      : m_options(options), m_separator(separator), m_progress(progress) {}

  // The options never change during a run, so each text is converted once; a text that
  // is not a number fails at every use, as in the window.
  long double RealField(Field field) override {
    Converted& slot = m_converted[static_cast<int>(field)];
    if (!slot.valid) {
      slot.value = ParseRealField(Text(field), m_separator);
      slot.valid = true;
    }
    return slot.value;
  }
  std::int32_t IntegerField(Field field) override { return ParseIntegerField(Text(field)); }
  bool ForceChecked(Force force) override { return m_options.forces[static_cast<int>(force)]; }
  bool RunFlag() override { return !g_stopRequested; }
  void SetRunCaption(const std::string&) override {}
  void SetDetailsEnabled(bool) override {}
  void SetProgressVisible(bool visible) override {
    if (m_progress && !visible) m_progress->Finish();
  }
  void SetProgressPosition(int position) override {
    if (m_progress) m_progress->Release(position);
  }
  void SetPercentText(const std::string&) override {}
  void ProcessEvents() override {
    if (m_progress) m_progress->Step();
  }

 protected:
  void DoSetProgressMax(int maximum) override {
    if (m_progress) m_progress->SetParticles(maximum);
  }

 private:
  const std::string& Text(Field field) const {
    switch (field) {
      case Field::InitPosition: return m_options.initPosition;
      case Field::Velocity: return m_options.velocity;
      case Field::DiameterEdit: return m_options.diameter;
      case Field::DensityEdit: return m_options.density;
      case Field::NumParticle: break;
    }
    return m_options.particles;
  }

  struct Converted {
    bool valid = false;
    long double value = 0;
  };

  const BatchOptions& m_options;
  char m_separator;
  Converted m_converted[5];
  ProgressLine* m_progress;
};

// Without pictures to leave, the views only read the replot pairs back, so a run fails
// on an unreadable Output.plt exactly as the window's would, and a step draws nothing.
class ReplotOnlyViews : public RunViews {
 public:
  void FrameViews() override {}
  void ShowHeightWindow(double) override {}
  void StartTraces(double) override {}
  void DrawStep(double, double, double, double) override {}
  void ReplotMainView(double, double, double, TrajectoryReadBack& written) override {
    double x, y;
    while (!written.EndOfOutput()) written.ReadStepPair(x, y);
  }
};

// The three views at the window's design sizes, drawn by the window's own view code.
class HeadlessViewHost : public ViewHost {
 public:
  explicit HeadlessViewHost(char separator) : m_separator(separator) {}
  int ViewWidth(View view) override { return view == View::Image3 ? kMainViewWidth : kSmallViewWidth; }
  int ViewHeight(View view) override {
    return view == View::Image3 ? kMainViewHeight : kSmallViewHeight;
  }
  void SetMinYCaption(const std::string&) override {}
  void SetMaxYCaption(const std::string&) override {}
  char DecimalSeparator() override { return m_separator; }

 private:
  char m_separator;
};

// A file of the runner's own (the fates, a picture). Failures name the file. A file whose
// write or close fails, or that is still open when the run fails, is removed, so no empty
// or cut-short file is left behind. Removing means unlinking the name given, as rm does: a
// link goes and its target stays; a device named directly (/dev/full) is never removed.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : m_path(std::move(path)) {
    m_file = std::fopen(m_path.c_str(), "wb");
    if (!m_file) Fail(errno);  // nothing created, so nothing to remove
  }
  ~OutputFile() {
    if (m_file) std::fclose(m_file);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
      const int error = errno;
      Discard();
      Fail(error);
    }
  }
  // The handle is kept until fclose has returned: the buffered bytes are written inside it,
  // and a failure there must still find the file to remove.
  void Close() {
    const bool failed = std::ferror(m_file) != 0;
    const bool closed = std::fclose(m_file) == 0;
    const int error = errno;
    m_file = nullptr;
    if (!closed || failed) {
      Remove();
      Fail(error);
    }
  }
  void Discard() {
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
    Remove();
  }

 private:
  void Remove() const {
    struct stat entry;
    if (::lstat(m_path.c_str(), &entry) == 0 && (S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)))
      ::unlink(m_path.c_str());
  }
  [[noreturn]] void Fail(int error) const {
    const InOutError cause = InOutErrorFromErrno(error);
    throw InOutError(cause.Code(), m_path + ": " + cause.what());
  }

  std::string m_path;
  std::FILE* m_file = nullptr;
};

// Shortest text that reads back as the same double.
std::string Shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Counts the fates and writes one CSV row per particle as it ends.
class StudyObserver : public RunObserver {
 public:
  explicit StudyObserver(OutputFile* fates) : m_fates(fates) {
    if (m_fates) m_fates->Write("particle,fate,steps,t_end,x_end,y_end\r\n");
  }
  const StudySummary& Summary() const { return m_summary; }

  void ParticleEnded(int i, ParticleFate fate, long steps, double t, double x, double y) override {
    ++m_summary.released;
    m_summary.steps += steps;
    ++m_summary.fates[static_cast<int>(fate)];
    if (!m_fates) return;
    std::string row = std::to_string(i) + ',' + FateName(fate) + ',' + std::to_string(steps);
    for (double value : {t, x, y}) row += ',' + Shortest(value);
    m_fates->Write(row + "\r\n");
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

// A relative path is taken in the run's directory, as the trajectory files are.
std::string InDirectory(const std::string& directory, const std::string& path) {
  if (path.front() == '/') return path;
  return (std::filesystem::path(directory) / path).string();
}

// Which file a path leads to: its device and inode where it exists, otherwise the absolute
// name it would be created under, with the directory's links and a dangling link at the end
// (which creating the file follows) resolved.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : path == other.path;
  }
};

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity identity;
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
  }
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::path name = fs::absolute(path, ignored);
  // The kernel's own limit on links followed in one lookup; a longer chain cannot be created.
  constexpr int kMaxLinks = 40;
  for (int links = 0; links < kMaxLinks && fs::is_symlink(name, ignored); ++links) {
    std::error_code error;
    const fs::path target = fs::read_symlink(name, error);
    if (error) break;
    name = name.parent_path() / target;  // an absolute target replaces the whole path
  }
  // Without its directory the file cannot be created, so the name is kept as it is.
  std::error_code error;
  const fs::path directory = fs::canonical(name.parent_path(), error);
  identity.path = error ? name.string() : (directory / name.filename()).string();
  return identity;
}

// Two outputs that are the same file would overwrite each other: the fates rows, flushed
// after the read-back, would land over the start of Output.plt. Returns the command line's
// error, or nothing when every output is a file of its own.
std::string SameFileConflict(const BatchOptions& options) {
  struct Output {
    std::string option;  // the option that asks for it, or the trajectory file's name
    FileIdentity identity;
  };
  std::vector<Output> outputs;
  const auto add = [&](const std::string& option, const std::string& path) {
    outputs.push_back({option, IdentityOf(InDirectory(options.directory, path))});
  };
  add(kOutputFileName, kOutputFileName);
  add(kOutplotFileName, kOutplotFileName);
  if (!options.fates.empty()) add("--fates", options.fates);
  if (!options.pngPrefix.empty())
    for (const auto& picture : kPictures) add("--png", options.pngPrefix + picture.suffix);
  for (std::size_t later = 1; later < outputs.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (!(outputs[later].identity == outputs[earlier].identity)) continue;
      const std::string& option = outputs[later].option;
      if (option == outputs[earlier].option) return option + " names the same file twice";
      return option + " names the same file as " + outputs[earlier].option;
    }
  }
  return {};
}

bool ParseForces(const std::string& list, std::array<bool, 5>& forces) {
  forces = {false, false, false, false, false};
  if (list == "none") return true;
  std::stringstream items(list);
  std::string item;
  bool any = false;
  while (std::getline(items, item, ',')) {
    bool known = false;
    for (int i = 0; i < 5; ++i) {
      if (item == kForceNames[i]) {
        forces[i] = true;
        known = true;
      }
    }
    if (!known) return false;
    any = true;
  }
  return any;
}

// Decimal digits only, 0 to 2^64 - 1.
bool ParseSeed(const std::string& text, std::uint64_t& seed) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), seed);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Fractions and their errors need no more than six digits.
std::string Statistic(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

}  // namespace

std::string BatchUsage() {
  return "usage: velmora-batch [--init-position TEXT] [--velocity TEXT] [--diameter TEXT]\n"
         "                     [--density TEXT] [--particles TEXT] [--forces LIST] [--out DIR]\n"
         "                     [--seed S] [--fates FILE] [--png PREFIX] [--help]\n"
         "  Runs one simulation, writes Output.plt and Outplot.plt in DIR (default: the\n"
         "  current directory) and prints a summary of how the particles ended.\n"
         "  Each TEXT is a field's text as typed in the window (defaults 0.5, 0.5, 1.0, 1000, 100).\n"
         "  LIST: comma list of drag,brownian,gravity,saffman,virtualmass, or none\n"
         "        (default drag,brownian,gravity).\n"
         "  --seed S      take the random seeds from S (0 to 18446744073709551615) instead of\n"
         "                the clock: the same S and inputs give the same files.\n"
         "  --fates FILE  write one CSV row per particle: particle,fate,steps,t_end,x_end,y_end.\n"
         "  --png PREFIX  write the three views as PREFIX-main.png, PREFIX-band.png and\n"
         "                PREFIX-gap.png, as the window shows them after the run.\n"
         "  Relative FILE and PREFIX paths are taken in DIR. Two outputs that are the same\n"
         "  file (by name, link or hard link) are a bad command line.\n"
         "  Exit status: 0 done, 1 the run failed, 2 a bad command line.\n";
}

bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& options,
                       std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      options.help = true;
      continue;
    }
    std::string* target = nullptr;
    if (option == "--init-position") target = &options.initPosition;
    else if (option == "--velocity") target = &options.velocity;
    else if (option == "--diameter") target = &options.diameter;
    else if (option == "--density") target = &options.density;
    else if (option == "--particles") target = &options.particles;
    else if (option == "--out") target = &options.directory;
    else if (option == "--fates") target = &options.fates;
    else if (option == "--png") target = &options.pngPrefix;
    else if (option != "--forces" && option != "--seed") {
      error = "unknown option '" + option + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = "option '" + option + "' needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (option == "--forces") {
      if (!ParseForces(value, options.forces)) {
        error = "unknown force list '" + value + "'";
        return false;
      }
    } else if (option == "--seed") {
      if (!ParseSeed(value, options.seed)) {
        error = "seed '" + value + "' is not an unsigned 64-bit decimal number";
        return false;
      }
      options.seeded = true;
    } else if (value.empty() && (target == &options.fates || target == &options.pngPrefix)) {
      error = "option '" + option + "' needs a file name";
      return false;
    } else {
      *target = value;
    }
  }
  return true;
}

std::string FormatSummary(const StudySummary& summary, char decimalSeparator) {
  constexpr std::size_t kNameWidth = 20, kCountWidth = 11, kFractionWidth = 11;
  std::string text;
  text += Padded("particles released", kNameWidth) + std::to_string(summary.released) + '\n';
  text += Padded("steps written", kNameWidth) + std::to_string(summary.steps) + '\n';
  text += Padded("fate", kNameWidth) + Padded("count", kCountWidth) +
          Padded("fraction", kFractionWidth) + "standard error\n";
  const double n = static_cast<double>(summary.released);
  for (ParticleFate fate : kFates) {
    const long count = summary.fates[static_cast<int>(fate)];
    std::string fraction = "-", standardError = "-";  // no particle, no fraction
    if (summary.released > 0) {
      const double p = count / n;
      fraction = Statistic(p);
      standardError = Statistic(std::sqrt(p * (1 - p) / n));  // binomial
    }
    text += Padded(FateName(fate), kNameWidth) + Padded(std::to_string(count), kCountWidth) +
            Padded(fraction, kFractionWidth) + standardError + '\n';
  }
  text += Padded("y_max", kNameWidth) + Shortest(summary.yMax) + '\n';
  text += Padded("y_min", kNameWidth) + Shortest(summary.yMin) + '\n';
  // The captions of the refitted main view, formed as the view forms them.
  const long double w = RefittedHeightWindow(summary.y0, summary.yMax, summary.yMin);
  const long double release = summary.y0;
  text += Padded("MinY", kNameWidth) + FormatCaptionNumber(release - w / 2, decimalSeparator) + '\n';
  text += Padded("MaxY", kNameWidth) + FormatCaptionNumber(release + w / 2, decimalSeparator) + '\n';
  return text;
}

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  BatchOptions options;
  std::string error;
  if (!ParseBatchOptions(args, options, error)) {
    err << "velmora-batch: " << error << '\n' << BatchUsage();
    return 2;
  }
  if (options.help) {
    out << BatchUsage();
    return 0;
  }
  error = SameFileConflict(options);
  if (!error.empty()) {
    err << "velmora-batch: " << error << '\n' << BatchUsage();
    return 2;
  }

  g_stopRequested = 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);

  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  std::optional<ProgressLine> progress;
  if (terminal) progress.emplace(err);
  const char separator = UserDecimalSeparator();
  std::unique_ptr<OutputFile> fates;
  std::unique_ptr<OutputFile> pictures[3];
  int status = 0;
  try {
    // The runner's own files are created before the run, so a bad path costs no run.
    if (!options.fates.empty())
      fates = std::make_unique<OutputFile>(InDirectory(options.directory, options.fates));
    if (!options.pngPrefix.empty()) {
      const std::string prefix = InDirectory(options.directory, options.pngPrefix);
      for (int k = 0; k < 3; ++k) pictures[k] = std::make_unique<OutputFile>(prefix + kPictures[k].suffix);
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
    status = 1;
  }
  signal(SIGINT, SIG_DFL);
  return status;
}

}  // namespace velmora
