// File faults through the command-line runner: each ends the run with its message printed
// once, leaves no descriptor open, and the next run in a sound directory writes correct
// files. Permission cases run in a child that gives up root, since root ignores them.
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/RunBatch.h"
#include "model/TrajectoryRun.h"
#include "output/TrajectoryFiles.h"
#include "support/FakeHost.h"
#include "support/FileBytes.h"
#include "support/FileFaults.h"
#include "support/HangWatch.h"
#include "support/OpenFileLimit.h"
#include "support/TempDir.h"
#include "support/UnprivilegedChild.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FaultAt;
using testing::FaultReach;
using testing::FileFault;
using testing::OpenDescriptorCount;
using testing::OpenFileLimit;
using testing::ReadBytes;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string err;
  int leaked = 0;  // descriptors open after the run that were not before
};

// The runner with args, in the current working directory.
Outcome RunHere(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int before = OpenDescriptorCount();
  Outcome o;
  o.status = RunBatch(args, out, err);
  o.leaked = OpenDescriptorCount() - before;
  o.err = err.str();
  return o;
}

// The runner in the working directory dir.
Outcome RunIn(const std::string& dir, const std::vector<std::string>& args) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  const Outcome o = RunHere(args);
  fs::current_path(previous);
  return o;
}

// RunIn in a child that is not root. The child never returns to the build directory, which
// nobody may not enter.
Outcome RunUnprivilegedIn(const std::string& dir, const std::vector<std::string>& args) {
  const std::string report = testing::RunUnprivileged([&](int fd) {
    std::string outcome = "-1 0 cannot enter the directory";
    if (chdir(dir.c_str()) == 0) {
      const Outcome o = RunHere(args);
      outcome = std::to_string(o.status) + " " + std::to_string(o.leaked) + " " + o.err;
    }
    testing::WriteAll(fd, outcome);
  });
  Outcome o;
  std::istringstream fields(report);
  fields >> o.status >> o.leaked;
  fields.get();
  std::getline(fields, o.err, '\0');
  return o;
}

// One drag-only particle: 93 steps, the same bytes every time.
const std::vector<std::string> kRunArgs = {"--forces", "drag", "--particles", "1"};

TEST(FileFaultsTest, RunnerReportsEachFaultOnceAndTheNextRunIsSound) {
  TempDir root;
  const fs::path reference = fs::path(root.Path()) / "reference";
  fs::create_directory(reference);
  ASSERT_EQ(RunIn(reference, kRunArgs).status, 0);
  const std::string output = ReadBytes(reference / "Output.plt");
  const std::string outplot = ReadBytes(reference / "Outplot.plt");
  ASSERT_EQ(output.size(), 93u * 48);
  ASSERT_EQ(outplot, "Zone\r\n" + output);

  int number = 0;
  for (const FileFault& c : testing::kFileFaults) {
    // The runner offers no moment inside its run to remove Output.plt from; the headless
    // run below meets that fault.
    if (c.reach == FaultReach::Files || c.at == FaultAt::ReadBack) continue;
    SCOPED_TRACE(c.name);
    const fs::path dir = fs::path(root.Path()) / ("fault" + std::to_string(++number));
    fs::create_directory(dir);
    if (c.unprivileged) testing::OpenToEveryone(dir);
    c.prepare(dir);
    std::vector<std::string> args = {"--forces", "drag", "--particles", testing::ParticlesToMeet(c)};
    if (!c.directory.empty()) args.insert(args.end(), {"--out", c.directory});
    Outcome o;
    if (c.unprivileged) {
      o = RunUnprivilegedIn(dir, args);
    } else if (c.freeDescriptors >= 0) {
      const OpenFileLimit limit(c.freeDescriptors);
      o = RunIn(dir, args);
    } else {
      o = RunIn(dir, args);
    }
    // The window's message, but where the folder is at fault the runner names --out.
    const std::string out = "velmora-batch: --out '" + (c.directory.empty() ? "." : c.directory) + "': ";
    const std::map<std::string, std::pair<int, std::string>> runners = {
        {"directory path through a file", {2, out + "not a folder\n" + BatchUsage()}},
        {"directory name too long", {1, out + "cannot create files there (File name too long)\n"}},
        {"directory not writable", {1, out + "cannot create files there (Permission denied)\n"}},
    };
    const auto runner = runners.find(c.name);
    if (runner != runners.end()) {
      EXPECT_EQ(o.status, runner->second.first);
      EXPECT_EQ(o.err, runner->second.second);
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, std::string(c.message) + ".\n");
    }
    EXPECT_EQ(o.leaked, 0);
    // A failure to create Outplot.plt leaves Output.plt created, empty and closed.
    if (c.at == FaultAt::Create && std::string(c.name).find("Outplot.plt") != std::string::npos) {
      EXPECT_EQ(fs::file_size(dir / "Output.plt"), 0u);
    }

    const fs::path sound = fs::path(root.Path()) / ("sound" + std::to_string(number));
    fs::create_directory(sound);
    const Outcome next = RunIn(sound, kRunArgs);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(ReadBytes(sound / "Output.plt") == output);
    EXPECT_TRUE(ReadBytes(sound / "Outplot.plt") == outplot);
  }
  EXPECT_EQ(number, 11);  // every fault a run can meet but the removed Output.plt
}

TEST(FileFaultsTest, OutputRemovedBeforeItsReadBackIsNotFound) {
  // The last event pass of the run removes Output.plt; both files are still open for
  // writing, so the run ends as usual and only the read-back misses the file.
  TempDir dir;
  testing::FakeHost host;
  testing::RecordingViews views;
  host.OnlyForces({Force::Drag});
  host.texts[Field::NumParticle] = "1";
  host.onProcessEvents = [&] {
    if (host.steps == 93) fs::remove(dir.File("Output.plt"));
  };
  const int before = OpenDescriptorCount();
  std::string message;
  try {
    RandomGenerator random;
    Execute(host, views, dir.Path(), random);
  } catch (const InOutError& error) {
    message = error.what();
    EXPECT_EQ(error.Code(), 2);
  }
  EXPECT_EQ(message, "File not found");
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(views.replotPairs, -1);  // no replot
  EXPECT_EQ(dir.Read("Outplot.plt").size(), 93u * 48 + 6);  // complete

  TempDir sound;
  ASSERT_EQ(RunIn(sound.Path(), kRunArgs).status, 0);
  EXPECT_EQ(sound.Read("Output.plt").size(), 93u * 48);
}

// The runner's own files with the disk full when their bytes go out: at the close for a
// small file (the bytes wait in the stdio buffer), at a write for a long fates file. The
// failed file is removed (the link that led to /dev/full, never /dev/full itself), the
// pictures not yet written go with it, and what was complete before stays. The summary is
// printed once the fates file is complete, before the pictures are written.
TEST(FileFaultsTest, RunnersOwnFileThatFailsIsRemoved) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* full;  // the file linked to /dev/full
    std::vector<std::string> removed, kept;
    bool wholeRun;  // false: the failed write ended the run
    bool summary;   // printed
  } cases[] = {
      {"fates closed", {"--particles", "1", "--fates", "f.csv", "--png", "p"}, "f.csv",
       {"f.csv", "p-main.png", "p-band.png", "p-gap.png"}, {}, true, false},
      {"fates written during the run", {"--particles", "200", "--fates", "f.csv", "--png", "p"},
       "f.csv", {"f.csv", "p-main.png", "p-band.png", "p-gap.png"}, {}, false, false},
      {"first picture closed", {"--particles", "1", "--fates", "f.csv", "--png", "p"}, "p-main.png",
       {"p-main.png", "p-band.png", "p-gap.png"}, {"f.csv"}, true, true},
      {"last picture closed", {"--particles", "1", "--png", "p"}, "p-gap.png", {"p-gap.png"},
       {"p-main.png", "p-band.png"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_symlink("/dev/full", dir.File(c.full));
    std::vector<std::string> args = {"--forces", "drag", "--out", dir.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream out, err;
    EXPECT_EQ(RunBatch(args, out, err), 1);
    EXPECT_EQ(err.str(), dir.File(c.full) + ": I/O error 28.\n");
    EXPECT_EQ(out.str().rfind("particles released  1\n", 0) == 0, c.summary) << out.str();
    for (const std::string& name : c.removed)
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File(name)))) << name;
    for (const std::string& name : c.kept) EXPECT_GT(fs::file_size(dir.File(name)), 0u) << name;
    EXPECT_EQ(fs::file_size(dir.File("Output.plt")) == 93u * 48 * std::stoi(c.args[1]), c.wholeRun);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

// The fates file fails on the calling thread while the threads run on: particles that take
// no step are claimed far faster than their rows are written, so the threads fill the window
// of particles ahead and wait for room that the failed run never makes. The failure must
// wake them and end the run with its message.
TEST(FileFaultsTest, AFatesFileFailingDuringAThreadedRunEndsIt) {
  for (const char* engine : {"exact", "fast"}) {
    SCOPED_TRACE(engine);
    TempDir dir;
    fs::create_symlink("/dev/full", dir.File("f.csv"));
    std::ostringstream out, err;
    int status = -1;
    testing::HangWatch watch("the threaded run did not end after its fates file failed",
                             testing::HangWatch::kWholeLimit);
    watch.Run([&] {
      status = RunBatch({"--engine", engine, "--init-position", "1", "--particles", "200000",
                         "--jobs", "4", "--no-trajectories", "--fates", "f.csv", "--out",
                         dir.Path()},
                        out, err);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), dir.File("f.csv") + ": I/O error 28.\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("f.csv"))));
  }
}

// A device named directly is no file of the run's to remove; a private copy of /dev/full
// stands in for it, so a fault here cannot take the system's own.
TEST(FileFaultsTest, FatesOnAFullDeviceLeaveTheDevice) {
  TempDir dir;
  if (mknod(dir.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "creating a device needs root";
  std::ostringstream out, err;
  EXPECT_EQ(RunBatch({"--forces", "drag", "--particles", "1", "--fates", "full", "--out", dir.Path()},
                     out, err),
            1);
  EXPECT_EQ(err.str(), dir.File("full") + ": I/O error 28.\n");
  EXPECT_TRUE(fs::is_character_file(dir.File("full")));
}

}  // namespace
}  // namespace velmora
