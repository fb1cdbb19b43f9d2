// The study as a library call and the command line over it: every value and every point's
// set-up checked before anything runs or is written, the folder made, a stop that keeps
// only complete rows, and defaults that no locale fails on.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "model/RandomGenerator.h"
#include "run/StopOnInterrupt.h"
#include "study/RunStudy.h"
#include "study/Study.h"
#include "support/UserLocale.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class StudyCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velmora-study-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    m_dir = name;
    // A figures program that leaves a mark where it is called.
    m_script = m_dir + "/plot";
    std::ofstream(m_script) << "#!/bin/sh\ntouch \"$0.called\"\n";
    ASSERT_EQ(0, chmod(m_script.c_str(), 0755));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs the study in folder out (below m_dir), counting the stop requests it reads.
  int Run(std::vector<std::string> args, const std::string& out,
          std::function<bool()> stop = [] { return false; }) {
    args.insert(args.end(), {"--out", m_dir + "/" + out});
    m_out.str({});
    m_err.str({});
    m_polls = 0;
    return RunStudy(args, m_out, m_err, m_script, [this, stop] {
      ++m_polls;
      return stop();
    });
  }
  bool FiguresDrawn() const { return fs::exists(m_script + ".called"); }

  std::string m_dir, m_script;
  std::ostringstream m_out, m_err;
  // Stop requests may be read on a tracing thread.
  std::atomic<long> m_polls{0};
};

// Small exact grids whose particles settle on the lower plate in a few steps.
const std::vector<std::string> kQuick = {"--engine", "exact", "--init-position", "0.0001",
                                         "--velocity", "5", "--particles", "3", "--seed", "1"};
std::vector<std::string> Quick(std::vector<std::string> args) {
  args.insert(args.begin(), kQuick.begin(), kQuick.end());
  return args;
}

// A bad value anywhere ends the study before its first point: status 2, one line, and no
// folder, table, figure or seed line.
TEST_F(StudyCommand, BadValuesEndItBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--vary", "diameter=0.5,abc"},
       "--vary diameter: 'abc' is not a valid floating point value."},
      {{"--vary", "velocity=1", "--vary", "density=1000,2e3,1.2.3"},
       "--vary density: '1.2.3' is not a valid floating point value."},
      {{"--vary", "diameter=1", "--velocity", "fast"},
       "--velocity: 'fast' is not a valid floating point value."},
      {{"--vary", "diameter=1", "--particles", "many"},
       "--particles: 'many' is not a valid integer value."},
      {{"--vary", "diameter=1", "--jobs", "abc"}, "--jobs takes 0 to 1024, not 'abc'"},
      {{"--vary", "diameter=1", "--forces", "foo"},
       "--forces: unknown force 'foo' (drag, brownian, gravity, saffman, virtualmass or none)"},
      {{"--vary", "diameter=1", "--forces", "drag,"}, "--forces: empty item in 'drag,'"},
      {{"--vary", "diameter=1", "--forces", "drag,drag"}, "--forces: 'drag' is given twice"},
      {{"--vary", "size=1"},
       "--vary takes diameter, density, velocity or init-position, not 'size'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--engine", "exact"});  // no --seed: not even its line is printed
    EXPECT_EQ(2, Run(args, "new/sub"));
    EXPECT_EQ("velmora-study: " + c.line + "\n", m_err.str());
    EXPECT_EQ("", m_out.str()) << "no seed line for a study that never starts";
    EXPECT_EQ(0, m_polls) << "a point ran";
    EXPECT_FALSE(fs::exists(m_dir + "/new")) << "the folder was made";
    EXPECT_FALSE(FiguresDrawn());
  }
  // A fixed input that an axis replaces is never read.
  EXPECT_EQ(0, Run(Quick({"--vary", "diameter=5", "--diameter", "abc"}), "ok")) << m_err.str();
}

// Set-up errors need no random numbers: every point's set-up runs before the first point, and
// the first that fails ends the study naming its point, before anything is written.
TEST_F(StudyCommand, SetUpErrorNamesItsPointBeforeAnythingIsWritten) {
  EXPECT_EQ(1, Run(Quick({"--vary", "velocity=1,2", "--vary", "diameter=5,0"}), "new"));
  EXPECT_EQ("velmora-study: grid point 2 (velocity=1, diameter=0): "
            "Floating point division by zero.\n",
            m_err.str());
  EXPECT_EQ(0, m_polls) << "a point ran";
  EXPECT_FALSE(fs::exists(m_dir + "/new"));
  EXPECT_FALSE(FiguresDrawn());
}

// A point that fails as it runs (the second step overflows) ends the study naming it, on a
// line of its own with no progress line before it, and keeps the rows of the points before.
TEST_F(StudyCommand, AnErrorInARunningPointNamesItAndKeepsTheRowsBefore) {
  EXPECT_EQ(1, Run({"--engine", "fast", "--vary", "diameter=5,1000", "--forces",
                    "virtualmass,gravity", "--density", "1e-320", "--particles", "1", "--seed",
                    "1"},
                   "running"));
  EXPECT_EQ("velmora-study: grid point 2 (diameter=1000): Floating point overflow.\n",
            m_err.str());
  EXPECT_EQ(2u, Lines(m_dir + "/running/study.csv").size());
  EXPECT_FALSE(FiguresDrawn());
}

TEST_F(StudyCommand, MakesItsFolderLikeMkdirP) {
  ASSERT_EQ(0, Run(Quick({"--vary", "diameter=4,5"}), "a/b/c")) << m_err.str();
  EXPECT_EQ(3u, Lines(m_dir + "/a/b/c/study.csv").size());
  EXPECT_EQ("table " + m_dir + "/a/b/c/study.csv\n", m_out.str());
  // An existing folder is taken as it is; a file in the way is an error, not a crash.
  ASSERT_EQ(0, Run(Quick({"--vary", "diameter=4,5"}), "a/b/c")) << m_err.str();
  std::ofstream(m_dir + "/file") << "x";
  EXPECT_EQ(1, Run(Quick({"--vary", "diameter=4,5"}), "file/sub"));
  EXPECT_EQ("velmora-study: --out '" + m_dir + "/file/sub': cannot create files there (Not a "
            "directory)\n", m_err.str());
  // --out naming a file is a bad command line; a folder where no file can be made fails
  // as the run begins.
  EXPECT_EQ(2, Run(Quick({"--vary", "diameter=4,5"}), "file"));
  EXPECT_EQ("velmora-study: --out '" + m_dir + "/file': not a folder\n", m_err.str());
  EXPECT_EQ(1, Run(Quick({"--vary", "diameter=4,5"}), "../../../../../../../../../../proc"));
  EXPECT_EQ("velmora-study: --out '" + m_dir + "/../../../../../../../../../../proc': cannot "
            "create files there (No such file or directory)\n", m_err.str());
}

// On a terminal the progress line is drawn over the whole grid; a stop leaves it as it was,
// not finished (no time elapsed on it), and says what the table holds.
TEST_F(StudyCommand, AStopOnATerminalLeavesTheProgressLineUnfinished) {
  int terminal = -1, side = -1;
  if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
  const std::string table = m_dir + "/tty/study.csv";
  const std::vector<std::string> args = Quick({"--vary", "diameter=3,4,5", "--out", m_dir + "/tty"});
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(terminal);
    dup2(side, STDERR_FILENO);
    std::ostringstream out;
    const int status =
        RunStudy(args, out, std::cerr, m_script, [&] { return Lines(table).size() >= 2; });
    std::cerr.flush();
    _exit(status);
  }
  close(side);
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      shown.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO once the child has closed its side
    }
  }
  close(terminal);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(130, WEXITSTATUS(status));
  EXPECT_NE(shown.find("point 1 of 3"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("elapsed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("velmora-study: stopped; " + table + " holds the row of point 1 of 3"),
            std::string::npos)
      << shown;
}

// A stop keeps the rows of the finished points, exactly as a whole run writes them, and
// drops the point it interrupts: status 130, no figures, no other file, and a message that
// says what the table holds and how to draw it.
TEST_F(StudyCommand, StopKeepsOnlyTheFinishedRows) {
  const std::vector<std::string> args = Quick({"--vary", "diameter=3,4,5"});
  ASSERT_EQ(0, Run(args, "whole")) << m_err.str();
  const std::vector<std::string> whole = Lines(m_dir + "/whole/study.csv");
  ASSERT_EQ(4u, whole.size());
  fs::remove(m_script + ".called");

  // Stop at the second request read after the first row is in the table: point 2 has begun.
  const std::string table = m_dir + "/part/study.csv";
  std::atomic<int> afterRow{0};
  EXPECT_EQ(130, Run(args, "part", [&] {
              return Lines(table).size() >= 2 && ++afterRow >= 2;
            }));
  EXPECT_EQ(std::vector<std::string>(whole.begin(), whole.begin() + 2), Lines(table));
  EXPECT_EQ("velmora-study: stopped; " + table + " holds the row of point 1 of 3; "
            "velmora-plot-study " + table + " draws them\n",
            m_err.str());
  EXPECT_EQ("", m_out.str());
  EXPECT_FALSE(FiguresDrawn());
  EXPECT_EQ(std::vector<std::string>{"study.csv"}, FolderContents(m_dir + "/part"));

  // Stopped at once: the header alone.
  EXPECT_EQ(130, Run(args, "none", [] { return true; }));
  EXPECT_EQ(std::vector<std::string>{whole[0]}, Lines(m_dir + "/none/study.csv"));
  EXPECT_EQ("velmora-study: stopped; " + m_dir + "/none/study.csv holds no row yet\n",
            m_err.str());
  // Stopped after the last row: every row, but still no figures.
  const std::string last = m_dir + "/last/study.csv";
  EXPECT_EQ(130, Run(args, "last", [&] { return Lines(last).size() == 4; }));
  EXPECT_EQ(whole, Lines(last));
  EXPECT_FALSE(FiguresDrawn());
}

// Ctrl-C through the handler velmora-study's main installs: the first SIGINT only asks the
// study to stop.
TEST_F(StudyCommand, InterruptStopsTheStudy) {
  const std::string table = m_dir + "/part/study.csv";
  std::atomic<bool> raised{false};
  int status;
  {
    const StopOnInterrupt interrupt;
    status = Run(Quick({"--vary", "diameter=3,4,5"}), "part", [&] {
      if (!raised && Lines(table).size() >= 2) {
        raised = true;
        raise(SIGINT);
      }
      return StopOnInterrupt::StopRequested();
    });
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(130, status);
  EXPECT_EQ(2u, Lines(table).size());
}

// Defaults the user did not type are numbers: under a decimal comma the study runs, reading
// the typed values with ',' and the defaults as they are.
TEST_F(StudyCommand, DefaultsNeverFailUnderACommaLocale) {
  testing::UserLocale locale;
  locale.InstallCommaLocale();
  locale.Set("LANG", testing::UserLocale::kComma);
  ASSERT_EQ(0, Run({"--vary", "diameter=0,5;1", "--particles", "2", "--seed", "1", "--engine",
                    "exact"},
                   "comma"))
      << m_err.str();
  const std::vector<std::string> lines = Lines(m_dir + "/comma/study.csv");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0u, lines[1].rfind("0.5,0.5,0.5,1000,\"drag,brownian,gravity\",2,exact,", 0)) << lines[1];
  EXPECT_EQ(0u, lines[2].rfind("0.5,0.5,1,1000,\"drag,brownian,gravity\",2,exact,", 0)) << lines[2];
}

// A plan left at its jobs runs each point on the calling thread, as the command line does
// without --jobs; more jobs trace on threads of their own.
TEST(StudyGrid, APlanRunsOnTheCallingThreadUnlessGivenJobs) {
  for (const int jobs : {-1, 2}) {  // -1: the plan's own
    SCOPED_TRACE(jobs);
    StudyPlan plan;
    plan.axes = {{StudyInput::Diameter, {0.1}}};  // some 3400 steps a particle
    plan.run.particles = 4;
    plan.run.engine = Engine::Exact;
    plan.seed = 3;
    if (jobs >= 0) plan.run.jobs = jobs;
    std::mutex mutex;
    std::set<std::thread::id> asking;
    StudyCallbacks callbacks;
    callbacks.stopRequested = [&] {
      std::lock_guard lock(mutex);
      asking.insert(std::this_thread::get_id());
      return false;
    };
    EXPECT_FALSE(RunStudyGrid(plan, callbacks).stopped);
    std::set<std::thread::id> others = asking;
    others.erase(std::this_thread::get_id());
    EXPECT_EQ(others.empty(), jobs < 0);
  }
}

// The library on typed values gives the rows the command line writes for the same texts.
TEST(StudyGrid, TypedPlanGivesTheCommandLinesRows) {
  StudyPlan plan;
  plan.axes = {{StudyInput::Diameter, {0.5, 1.0}}, {StudyInput::InitPosition, {0.0001, 0.5}}};
  plan.run.velocity = 5.0;
  plan.run.particles = 4;
  plan.run.engine = Engine::Exact;
  plan.seed = 7;
  std::vector<std::size_t> points;
  StudyCallbacks callbacks;
  callbacks.row = [&](std::size_t g, const StudyRow&) { points.push_back(g); };
  const StudyResult result = RunStudyGrid(plan, callbacks);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ((std::vector<std::size_t>{1, 2, 3, 4}), points);

  char name[] = "/tmp/velmora-study-XXXXXX";
  ASSERT_TRUE(mkdtemp(name));
  std::ostringstream out, err;
  ASSERT_EQ(0, RunStudy({"--vary", "diameter=0.5,1", "--vary", "init-position=0.0001,0.5",
                         "--velocity", "5", "--particles", "4", "--seed", "7", "--engine",
                         "exact", "--out", name},
                        out, err, ""))
      << err.str();
  std::string expected = StudyHeader();
  for (const StudyRow& row : result.rows) expected += FormatStudyRow(row);
  std::ifstream table(std::string(name) + "/study.csv", std::ios::binary);
  EXPECT_EQ(expected, std::string(std::istreambuf_iterator<char>(table), {}));
  fs::remove_all(name);
}

// Each point's run: its axes' values in row order, the fixed inputs elsewhere, its own seed
// and no files, whatever the fixed run says of a varied field, the seed or trajectories.
TEST(StudyGrid, PointPlans) {
  StudyPlan plan;
  plan.axes = {{StudyInput::Velocity, {"90", "110"}}, {StudyInput::Density, {1e3, 2e3, 3e3}}};
  plan.run.velocity = "7";
  plan.run.seed = 99;
  plan.run.trajectories = true;
  plan.run.diameter = "4";
  plan.run.particles = "12";
  plan.run.forces = ForceSet{Force::Drag, Force::Gravity};
  plan.run.engine = Engine::Exact;
  plan.run.jobs = 3;
  plan.seed = 11;
  ASSERT_EQ(6u, StudyPoints(plan));
  const char* velocity[6] = {"90", "90", "90", "110", "110", "110"};
  const char* density[6] = {"1000", "2000", "3000", "1000", "2000", "3000"};
  for (std::size_t g = 1; g <= 6; ++g) {
    SCOPED_TRACE(g);
    const EnsemblePlan run = PointPlan(plan, g);
    EXPECT_EQ(velocity[g - 1], run.velocity.Text());
    EXPECT_EQ(density[g - 1], run.density.Text());
    EXPECT_EQ("4", run.diameter.Text());
    EXPECT_EQ(EnsemblePlan{}.initPosition.Text(), run.initPosition.Text());
    EXPECT_EQ("12", run.particles.Text());
    EXPECT_TRUE(run.forces == plan.run.forces);
    EXPECT_EQ(Engine::Exact, run.engine);
    EXPECT_EQ(3, run.jobs);
    EXPECT_EQ(SplitMix64(11, g), run.seed);
    EXPECT_FALSE(run.trajectories);
    EXPECT_FALSE(run.range);
    EXPECT_EQ("", run.fates);
    EXPECT_EQ("", run.pngPrefix);
    EXPECT_EQ(std::string("velocity=") + velocity[g - 1] + ", density=" + density[g - 1],
              PointValues(plan, g));
  }
}

// A stop inside a point leaves that point out; the library says it stopped.
TEST(StudyGrid, StopDropsTheInterruptedPoint) {
  StudyPlan plan;
  plan.axes = {{StudyInput::Diameter, {3.0, 4.0, 5.0}}};
  plan.run.initPosition = 0.0001;
  plan.run.particles = 6;
  plan.run.engine = Engine::Exact;
  plan.seed = 3;
  std::atomic<std::size_t> rowsSeen{0};
  std::atomic<int> readsAfterRow{0};
  StudyCallbacks callbacks;
  callbacks.row = [&](std::size_t g, const StudyRow&) { rowsSeen = g; };
  callbacks.stopRequested = [&] { return rowsSeen == 2 && ++readsAfterRow >= 3; };
  const StudyResult result = RunStudyGrid(plan, callbacks);
  EXPECT_TRUE(result.stopped);
  ASSERT_EQ(2u, result.rows.size());
  for (const StudyRow& row : result.rows) EXPECT_EQ(6, row.particles);
  EXPECT_GE(readsAfterRow, 3) << "the stop came before the third point began";
}

}  // namespace
}  // namespace velmora
