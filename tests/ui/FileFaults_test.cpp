// The file faults (support/FileFaults.h) through the window: each shows its message once,
// leaves the window idle and no descriptor open, and the next run in a sound directory
// writes correct files.
// Permission cases run in a child that gives up root and starts this test program afresh
// with a window of its own: a forked window cannot paint, its painter's worker threads
// stay behind in the parent.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "GuiFixture.h"
#include "support/Descriptors.h"
#include "support/FileBytes.h"
#include "support/FileFaults.h"
#include "support/OpenFileLimit.h"
#include "support/UnprivilegedChild.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// What one click on Run did.
struct Outcome {
  int shown = 0;      // error boxes
  std::string text;   // the last one's text
  bool idle = false;  // afterwards
  int leaked = 0;     // descriptors
  std::string output, outplot;  // the files of the next run, in a sound directory

  std::string Serialize() const {
    std::ostringstream s;
    s << shown << ' ' << idle << ' ' << leaked << ' ' << output.size() << ' ' << outplot.size()
      << ' ' << output << outplot << text;
    return s.str();
  }
  static Outcome Parse(const std::string& bytes) {
    Outcome o;
    std::istringstream s(bytes);
    std::size_t outputSize = 0, outplotSize = 0;
    s >> o.shown >> o.idle >> o.leaked >> outputSize >> outplotSize;
    s.get();
    o.output.resize(outputSize);
    o.outplot.resize(outplotSize);
    s.read(o.output.data(), outputSize);
    s.read(o.outplot.data(), outplotSize);
    std::getline(s, o.text, '\0');
    return o;
  }
};

class WindowFileFaultsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    m_home = fs::current_path();
    m_root = m_home / "faults";
    fs::create_directory(m_root);
    // One drag-only particle: 93 steps, the same bytes every time.
    OnlyForces({"Drag"});
    SetText("NumParticle", "1");
  }
  void TearDown() override {
    fs::current_path(m_home);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored))
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_root, ignored);
    MainWindowTest::TearDown();
  }

  fs::path NewDirectory(const std::string& name, bool everyone) {
    const fs::path dir = m_root / name;
    fs::create_directory(dir);
    if (everyone) OpenToEveryone(dir);
    return dir;
  }

  // A click on Run in dir with particles particles, then one with one particle in sound.
  Outcome RunIn(const fs::path& dir, const fs::path& sound, const char* particles,
                int freeDescriptors, const std::function<void()>& during) {
    Outcome o;
    fs::current_path(dir);
    m_errors.clear();
    SetText("NumParticle", particles);
    const int before = OpenDescriptorCount();
    if (during) DuringRun(during);
    if (freeDescriptors >= 0) {
      const OpenFileLimit limit(freeDescriptors);
      Click("Run");
    } else {
      Click("Run");
    }
    o.leaked = OpenDescriptorCount() - before;
    o.idle = IsIdle();
    o.shown = static_cast<int>(m_errors.size());
    if (!m_errors.empty()) o.text = m_errors.back().text.toStdString();

    fs::current_path(sound);
    m_errors.clear();
    SetText("NumParticle", "1");
    Click("Run");
    if (m_errors.empty()) {
      o.output = ReadBytes("Output.plt");
      o.outplot = ReadBytes("Outplot.plt");
    }
    fs::current_path(m_home);
    return o;
  }

  // RunIn in a child that is not root: this program again, running only
  // WindowFileFaultsChild, which reports through the descriptor it is given.
  Outcome RunUnprivilegedIn(const fs::path& dir, const fs::path& sound) {
    // A copy nobody may run, wherever the build directory is.
    const fs::path program = m_root / "gui_tests";
    if (!fs::exists(program)) {
      fs::copy_file("/proc/self/exe", program);
      fs::permissions(program, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }
    return Outcome::Parse(RunUnprivileged([&](int report) {
      // The child's own test report would only repeat what comes back through the pipe.
      if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDOUT_FILENO);
      setenv(kChildDirectories, (dir.string() + "\n" + sound.string()).c_str(), 1);
      setenv(kChildReport, std::to_string(report).c_str(), 1);
      execl(program.c_str(), "gui_tests", "--gtest_filter=WindowFileFaultsChild.*",
            static_cast<char*>(nullptr));
      _exit(127);
    }));
  }

  static constexpr const char* kChildDirectories = "VELMORA_FAULT_DIRECTORIES";
  static constexpr const char* kChildReport = "VELMORA_FAULT_REPORT_FD";

  fs::path m_home;
  fs::path m_root;
};

TEST_F(WindowFileFaultsTest, EachFaultIsShownOnceAndTheNextRunIsSound) {
  const fs::path reference = NewDirectory("reference", false);
  const Outcome sound = RunIn(NewDirectory("warm-up", false), reference, "1", -1, {});
  ASSERT_EQ(sound.shown, 0);
  ASSERT_EQ(sound.output.size(), 93u * 48);
  ASSERT_EQ(sound.outplot, "Zone\r\n" + sound.output);

  int number = 0;
  for (const FileFault& c : kFileFaults) {
    if (c.reach != FaultReach::Runs) continue;  // the window has no directory of its own
    SCOPED_TRACE(c.name);
    ++number;
    const fs::path dir = NewDirectory("fault" + std::to_string(number), c.unprivileged);
    const fs::path next = NewDirectory("sound" + std::to_string(number), c.unprivileged);
    c.prepare(dir);
    // A run meets a missing Output.plt when it goes during the run, with both files open.
    std::function<void()> during;
    if (c.at == FaultAt::ReadBack) during = [] { fs::remove("Output.plt"); };
    const Outcome o = c.unprivileged
                          ? RunUnprivilegedIn(dir, next)
                          : RunIn(dir, next, ParticlesToMeet(c), c.freeDescriptors, during);
    EXPECT_EQ(o.shown, 1);
    EXPECT_EQ(o.text, std::string(c.message) + ".");
    EXPECT_TRUE(o.idle);
    EXPECT_EQ(o.leaked, 0);
    EXPECT_TRUE(o.output == sound.output);
    EXPECT_TRUE(o.outplot == sound.outplot);
  }
  EXPECT_EQ(number, 10);  // every fault a run in the working directory can meet
}

// The unprivileged half of a permission case; does nothing in an ordinary test run.
using WindowFileFaultsChild = WindowFileFaultsTest;

TEST_F(WindowFileFaultsChild, RunsInTheDirectoriesItIsGiven) {
  const char* directories = std::getenv(kChildDirectories);
  const char* report = std::getenv(kChildReport);
  if (!directories || !report) GTEST_SKIP() << "the child of a permission case";
  const std::string both = directories;
  const std::size_t newline = both.find('\n');
  const std::string bytes =
      RunIn(both.substr(0, newline), both.substr(newline + 1), "1", -1, {}).Serialize();
  const int fd = std::atoi(report);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

}  // namespace
}  // namespace velmora::testing
