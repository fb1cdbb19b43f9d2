#include "ui/BatchHost.h"

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "model/RunViews.h"
#include "model/TrajectoryRun.h"
#include "output/TrajectoryFiles.h"
#include "ui/ErrorText.h"
#include "ui/FieldConversion.h"

namespace velmora {

namespace {

constexpr const char* kForceNames[5] = {"drag", "brownian", "gravity", "saffman", "virtualmass"};

// A first Ctrl-C acts like a click on "Stop": the particle in flight is finished and the
// files are closed complete. A second one ends the process as usual.
volatile sig_atomic_t g_stopRequested = 0;
void OnInterrupt(int) { g_stopRequested = 1; }

class BatchHost : public RunHost {
 public:
  BatchHost(const BatchOptions& options, char separator, std::ostream* progress)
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
    if (m_progress && !visible && m_shown) *m_progress << '\n' << std::flush;
  }
  void SetProgressPosition(int) override {}
  void SetPercentText(const std::string& text) override {
    if (!m_progress || text == m_lastPercent) return;
    m_lastPercent = text;
    m_shown = true;
    *m_progress << '\r' << text << std::flush;
  }
  void ProcessEvents() override {}

 protected:
  void DoSetProgressMax(int) override {}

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
  std::ostream* m_progress;
  std::string m_lastPercent;
  bool m_shown = false;
};

// With no window to draw on, the views only read the replot pairs back, so a run fails
// on an unreadable Output.plt exactly as the window's would.
class ReplotOnlyViews : public RunViews {
 public:
  void FrameViews() override {}
  void ShowHeightWindow(double) override {}
  void StartTraces(double) override {}
  void DrawStep(double, double, double, double) override {}
  void ReplotMainView(double, double, double, OutputReader& reader) override {
    double x, y;
    while (!reader.EndOfOutput()) reader.ReadStepPair(x, y);
  }
};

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

}  // namespace

std::string BatchUsage() {
  return "usage: velmora-batch [--init-position TEXT] [--velocity TEXT] [--diameter TEXT]\n"
         "                     [--density TEXT] [--particles TEXT] [--forces LIST] [--out DIR] [--help]\n"
         "  Runs one simulation and writes Output.plt and Outplot.plt in DIR (default: the\n"
         "  current directory).\n"
         "  Each TEXT is a field's text as typed in the window (defaults 0.5, 0.5, 1.0, 1000, 100).\n"
         "  LIST: comma list of drag,brownian,gravity,saffman,virtualmass, or none\n"
         "        (default drag,brownian,gravity).\n";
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
    else if (option != "--forces") {
      error = "unknown option '" + option + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = "option '" + option + "' needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (target) {
      *target = value;
    } else if (!ParseForces(value, options.forces)) {
      error = "unknown force list '" + value + "'";
      return false;
    }
  }
  return true;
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

  g_stopRequested = 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);

  const bool terminal = &err == &std::cerr && isatty(STDERR_FILENO);
  BatchHost host(options, SystemDecimalSeparator(), terminal ? &err : nullptr);
  ReplotOnlyViews views;
  int status = 0;
  try {
    Execute(host, views, options.directory);
  } catch (const Error& e) {
    if (terminal) err << '\n';
    err << ErrorBoxText(e.what()) << '\n';
    status = 1;
  }
  signal(SIGINT, SIG_DFL);
  return status;
}

}  // namespace velmora
