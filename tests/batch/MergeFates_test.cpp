// A study split with --range and joined with --merge-fates is the study run at once: the
// same trajectory files once joined, the same fates file and summary after the merge; and
// a merge that would leave a study incomplete, or that its options contradict, fails, names
// what is wrong and leaves OUT as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include "batch/RunBatch.h"
#include "run/MergeFates.h"
#include "support/BatchRun.h"
#include "support/FileBytes.h"
#include "support/ChildGuard.h"
#include "support/TempDir.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;
using testing::SummaryValue;
using testing::TempDir;
using testing::WriteBytes;

namespace fs = std::filesystem;

const std::vector<std::string> kStudy = {"--particles", "6", "--seed", "9"};
const std::string kHeader = "particle,fate,steps,t_end,x_end,y_end,y_max,y_min\r\n";

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Field k (from 0) of the first row of a fates file.
std::string FirstRowField(const std::string& fates, int k) {
  std::size_t at = kHeader.size();
  for (int field = 0; field < k; ++field) at = fates.find(',', at) + 1;
  return fates.substr(at, fates.find_first_of(",\r", at) - at);
}

// A fates file of the first row of fates, once for each of particles, renumbered so.
std::string FirstRowAs(const std::string& fates, const std::vector<std::string>& particles) {
  const std::size_t comma = fates.find(',', kHeader.size());
  const std::string rest = fates.substr(comma, fates.find('\n', comma) + 1 - comma);
  std::string text = kHeader;
  for (const std::string& particle : particles) text += particle + rest;
  return text;
}

class MergeFatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    whole = Batch(With(kStudy, {"--fates", "all.csv", "--out", dir.Path()}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const char* ranges[] = {"1:2", "3:5", "6:6"};
    for (int k = 0; k < 3; ++k) {
      const Outcome part = Batch(
          With(kStudy, {"--range", ranges[k], "--fates", "part.csv", "--out", parts[k].Path()}));
      ASSERT_EQ(part.status, 0) << part.err;
    }
  }

  // Runs the merge in dir with the parts given by number (0, 1, 2).
  Outcome Merge(const std::vector<int>& which, std::vector<std::string> options = kStudy) {
    std::vector<std::string> args = {"--merge-fates", "merged.csv"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--out", dir.Path()});
    for (int k : which) args.push_back(Part(k));
    return Batch(args);
  }
  std::string Part(int k) const { return parts[k].File("part.csv"); }

  TempDir dir;
  Outcome whole;
  TempDir parts[3];
};

TEST_F(MergeFatesTest, ASplitJoinedIsTheWholeRun) {
  std::string output, outplot;
  for (const TempDir& part : parts) {
    output += part.Read("Output.plt");
    outplot += part.Read("Outplot.plt");
  }
  EXPECT_TRUE(output == dir.Read("Output.plt"));
  EXPECT_TRUE(outplot == dir.Read("Outplot.plt"));
  EXPECT_GT(output.size(), 6u * 48);

  // The parts in any order; the fates file and the summary of the single run, byte for byte.
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 0, 1}}) {
    const Outcome merged = Merge(order);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(dir.Read("merged.csv"), dir.Read("all.csv"));
    EXPECT_EQ(merged.out, whole.out);
  }
}

// A fates file names neither its engine nor its seed: the merge's seed line repeats
// --engine fast --seed S, and is there only with both.
TEST_F(MergeFatesTest, TheSeedLineRepeatsTheOptionsOfAFastMerge) {
  const struct Case {
    std::vector<std::string> options;
    const char* seed;  // the line's value, or nullptr for no line
  } cases[] = {
      {{"--engine", "fast", "--seed", "99"}, "99"},
      {{"--engine", "fast"}, nullptr},
      {{"--engine", "exact", "--seed", "99"}, nullptr},
      {{"--seed", "99"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const Outcome merged = Merge({0, 1, 2}, With({"--particles", "6"}, c.options));
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string line = c.seed ? std::string("seed                ") + c.seed + "\n" : "";
    EXPECT_EQ(merged.out, whole.out + line);
    EXPECT_EQ(merged.out.find("seed"), c.seed ? whole.out.size() : std::string::npos);
  }
}

// Particles that keep the release height (drag alone moves them along x only) have it as
// both extremes, and their rows merge.
TEST_F(MergeFatesTest, RowsAtTheReleaseHeightMerge) {
  const std::vector<std::string> level = {"--forces", "drag", "--velocity", "16000",
                                          "--particles", "2", "--init-position", "0.3",
                                          "--no-trajectories", "--out", dir.Path()};
  const Outcome run = Batch(With(level, {"--fates", "level.csv"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string fates = dir.Read("level.csv");
  ASSERT_EQ(FirstRowField(fates, 6), "0.003");
  ASSERT_EQ(FirstRowField(fates, 7), "0.003");
  const Outcome merged = Batch(With(level, {"--merge-fates", "merged.csv", "level.csv"}));
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, run.out);
  EXPECT_EQ(dir.Read("merged.csv"), fates);
}

TEST_F(MergeFatesTest, AMergeThatIsIncompleteOrContradictsItsOptionsFailsAndLeavesOut) {
  // The parts of the same study released lower, and single rows renumbered.
  const Outcome low = Batch(With(kStudy, {"--init-position", "0.25", "--no-trajectories",
                                          "--fates", "low.csv", "--out", parts[0].Path()}));
  ASSERT_EQ(low.status, 0) << low.err;
  const std::string fates = parts[2].Read("part.csv");
  WriteBytes(parts[2].File("altered.csv"), FirstRowAs(fates, {"+6"}));  // no row of the run's
  WriteBytes(parts[2].File("zero.csv"), FirstRowAs(fates, {"0"}));
  WriteBytes(parts[2].File("last.csv"), FirstRowAs(fates, {"2147483647"}));
  std::vector<std::string> even;
  for (int i = 2; i <= 24; i += 2) even.push_back(std::to_string(i));
  WriteBytes(parts[2].File("even.csv"), FirstRowAs(fates, even));
  fs::create_directory(parts[2].File("folder"));
  WriteBytes(parts[2].File("byte.csv"), kHeader + "7");
  WriteBytes(parts[2].File("newline.csv"), kHeader + "\n");
  WriteBytes(parts[2].File("character.csv"), kHeader + "\xc3\xa9");
  // A row of particle 6 with its t_end written out in a million digits.
  const std::string row6 = FirstRowAs(fates, {"6"}).substr(kHeader.size());
  const std::size_t tEnd = row6.find(',', row6.find(',', row6.find(',') + 1) + 1) + 1;
  WriteBytes(parts[2].File("long.csv"),
             kHeader + row6.substr(0, tEnd) + std::string(1000000, '0') + row6.substr(tEnd));
  const std::string yMax = FirstRowField(parts[0].Read("part.csv"), 6);
  const std::string yMin = FirstRowField(parts[0].Read("part.csv"), 7);
  const std::string lowYMax = FirstRowField(parts[0].Read("low.csv"), 6);
  ASSERT_GE(std::stod(yMax), 0.005);
  ASSERT_LE(std::stod(yMin), 0.005);

  const std::vector<std::string> all = {Part(0), Part(1), Part(2)};
  const struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"a part missing", {Part(0), Part(2)}, kStudy,
       "particles missing from the fates files: 3-5.\n"},
      {"the last part missing", {Part(0), Part(1)}, kStudy,
       "particles missing from the fates files: 6.\n"},
      {"all but the last of 2^31 - 1", {parts[2].File("last.csv")}, {"--particles", "2147483647"},
       "particles missing from the fates files: 1-2147483646.\n"},
      {"every other particle, the first ten gaps shown", {parts[2].File("even.csv")},
       {"--particles", "24"},
       "particles missing from the fates files: 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, ….\n"},
      {"a part twice", {Part(0), Part(1), Part(1), Part(2)}, kStudy,
       "particles in the fates files more than once: 3-5.\n"},
      {"a part three times", {Part(0), Part(1), Part(1), Part(2), Part(1)}, kStudy,
       "particles in the fates files more than once: 3-5.\n"},
      {"the whole run beside its parts, twice-named runs that touch joined",
       {Part(0), dir.File("all.csv"), Part(1), Part(2)}, kStudy,
       "particles in the fates files more than once: 1-6.\n"},
      {"parts missing and twice", {Part(1), Part(1)}, kStudy,
       "particles missing from the fates files: 1-2, 6; particles in the fates files more "
       "than once: 3-5.\n"},
      {"a particle beyond N", all, {"--particles", "5"},
       Part(2) + ", line 2: particle 6 is beyond --particles 5.\n"},
      {"particle 0", {Part(0), parts[2].File("zero.csv")}, kStudy,
       parts[2].File("zero.csv") + ", line 2: particle 0 is not one of the run's 1 to 6.\n"},
      {"files released lower, --init-position left out", {parts[0].File("low.csv")}, kStudy,
       parts[0].File("low.csv") + ", line 2: particle 1 has y_max " + lowYMax +
           ", below the release height 0.005 m of --init-position 0.5.\n"},
      {"--init-position above the files'", all, With(kStudy, {"--init-position", "0.75"}),
       Part(0) + ", line 2: particle 1 has y_max " + yMax +
           ", below the release height 0.0075 m of --init-position 0.75.\n"},
      {"--init-position below the files'", all, With(kStudy, {"--init-position", "0.25"}),
       Part(0) + ", line 2: particle 1 has y_min " + yMin +
           ", above the release height 0.0025 m of --init-position 0.25.\n"},
      {"no fates file", {parts[0].File("Outplot.plt")}, kStudy,
       parts[0].File("Outplot.plt") + ": not a fates file.\n"},
      {"a row the run would not write", {parts[2].File("altered.csv")}, kStudy,
       parts[2].File("altered.csv") + ", line 2: not a row of a fates file.\n"},
      {"a row of one byte", {parts[2].File("byte.csv")}, kStudy,
       parts[2].File("byte.csv") + ", line 2: not a row of a fates file.\n"},
      {"a row of one line end", {parts[2].File("newline.csv")}, kStudy,
       parts[2].File("newline.csv") + ", line 2: not a row of a fates file.\n"},
      {"a row of one character", {parts[2].File("character.csv")}, kStudy,
       parts[2].File("character.csv") + ", line 2: not a row of a fates file.\n"},
      {"a row longer than any row", {Part(0), parts[2].File("long.csv")}, kStudy,
       parts[2].File("long.csv") + ", line 2: not a row of a fates file.\n"},
      {"a folder", {Part(0), Part(1), parts[2].File("folder")}, kStudy,
       "velmora-batch: cannot read " + parts[2].File("folder") + ": Is a directory\n"},
      {"no such file", {Part(0), Part(1), parts[2].File("none.csv")}, kStudy,
       "velmora-batch: cannot read " + parts[2].File("none.csv") + ": No such file or directory\n"},
  };
  // OUT is left as it was: absent, or an earlier merge's.
  for (const bool earlier : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier OUT" : ""));
      fs::remove(dir.File("merged.csv"));
      if (earlier) WriteBytes(dir.File("merged.csv"), "an earlier merge\r\n");
      std::vector<std::string> args = With({"--merge-fates", "merged.csv", "--out", dir.Path()},
                                           c.options);
      args.insert(args.end(), c.inputs.begin(), c.inputs.end());
      const Outcome o = Batch(args);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.err, c.message);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(dir.Exists("merged.csv"), earlier);
      if (earlier) {
        EXPECT_EQ(dir.Read("merged.csv"), "an earlier merge\r\n");
      }
    }
  }
}

// The merge in the working directory, named as typed: the message names the input so.
TEST_F(MergeFatesTest, AFolderAsInputIsNamedAsTyped) {
  fs::create_directory(dir.File("parts"));
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path());
  const Outcome o = Batch({"--merge-fates", "merged.csv", "--particles", "3", "parts"});
  fs::current_path(previous);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "velmora-batch: cannot read parts: Is a directory\n");
  EXPECT_FALSE(dir.Exists("merged.csv"));
}

// OUT on a full disk: the error, no summary, and no OUT cut short (the link to /dev/full
// goes, as the runner's own fates file would).
TEST_F(MergeFatesTest, AMergedFileThatCannotBeWrittenIsRemoved) {
  fs::create_symlink("/dev/full", dir.File("merged.csv"));
  const Outcome o = Merge({0, 1, 2});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, dir.File("merged.csv") + ": I/O error 28.\n");
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("merged.csv"))));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Rows out of order inside one input, and inputs in any order, come out in particle order:
// the copy seeks back within an input and moves between them.
TEST_F(MergeFatesTest, RowsInAnyOrderWithinAnInputComeOutInParticleOrder) {
  const std::string fates = parts[2].Read("part.csv");
  WriteBytes(dir.File("a.csv"), FirstRowAs(fates, {"5", "1", "2", "6"}));
  WriteBytes(dir.File("b.csv"), FirstRowAs(fates, {"4", "3"}));
  const Outcome o = Merge({}, {"--particles", "6", dir.File("b.csv"), dir.File("a.csv")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.Read("merged.csv"), FirstRowAs(fates, {"1", "2", "3", "4", "5", "6"}));
}

// An input is read as a stream with a bound on a row's length: a pipe that brings a header
// and then zeros without end is refused after a few blocks, not read until memory runs out.
// The writer stops at a cap that a merge reading it whole would reach.
TEST_F(MergeFatesTest, AnEndlessRowIsRefusedUnreadAndMemoryStaysFlat) {
  const std::string pipe = dir.File("endless.csv");
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  constexpr std::size_t kCap = 64 << 20;
  std::size_t written = 0;
  std::thread writer([&] {
    // The merge closing its end gives EPIPE here, with SIGPIPE held back from this thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string zeros(1 << 16, '0');
    ssize_t got = ::write(fd, kHeader.data(), kHeader.size());
    while (got > 0 && written < kCap) {
      got = ::write(fd, zeros.data(), zeros.size());
      if (got > 0) written += static_cast<std::size_t>(got);
    }
    ::close(fd);
  });
  const Outcome o = Merge({}, With(kStudy, {pipe}));
  writer.join();
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, pipe + ", line 2: not a row of a fates file.\n");
  EXPECT_LT(written, std::size_t{1} << 20);
  EXPECT_FALSE(dir.Exists("merged.csv"));
}

// An existing OUT is replaced whole or left as it was: a merge that fails while it writes
// (a file size limit, as a full disk would) or that Ctrl-C ends leaves OUT's old bytes and
// nothing else in its folder. Ctrl-C ends a merge at once, with status 130. The merge runs
// in a child process; for Ctrl-C it is held mid-way without a clock: its last input is a
// FIFO, given its rows for the check and never again, and the signal goes once the
// child has begun writing in OUT's folder (inotify), so it can neither finish nor fail first.
// The merge writes a hidden temporary beside OUT, named after it, and renames it over OUT:
// a listing of the folder during the merge shows no second fates file.
TEST_F(MergeFatesTest, TheTemporaryIsHiddenBesideOutAndNamedAfterIt) {
  for (const std::string name : {"merged.csv", "m"}) {
    SCOPED_TRACE(name);
    FatesMerge merge;
    merge.output = dir.File(name);
    merge.inputs = {Part(0), Part(1), Part(2)};
    merge.particles = 6;
    std::vector<std::string> written;
    merge.writing = [&written](const std::string& path) { written.push_back(path); };
    MergeFates(merge, '.');
    ASSERT_EQ(written.size(), 1u);
    const std::string prefix = dir.File("." + name + ".");
    EXPECT_EQ(written[0].substr(0, prefix.size()), prefix);
    EXPECT_EQ(written[0].substr(written[0].size() - 5), ".part");
    EXPECT_EQ(dir.Read(name), dir.Read("all.csv"));
    EXPECT_FALSE(fs::exists(written[0]));
  }
}

// An input that changes between the check and the copy (cut to its first row here, as the
// merge is about to write) fails the merge, which removes what it had begun to write: OUT
// is left as it was, absent or an earlier merge's, and nothing else stays beside it.
TEST_F(MergeFatesTest, AnInputChangedWhileMergedLeavesOutAsItWas) {
  const std::string middle = parts[1].Read("part.csv");
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier OUT" : "no OUT yet");
    WriteBytes(Part(1), middle);
    TempDir folder;
    if (earlier) WriteBytes(folder.File("merged.csv"), "old\n");
    FatesMerge merge;
    merge.output = folder.File("merged.csv");
    merge.inputs = {Part(0), Part(1), Part(2)};
    merge.particles = 6;
    merge.writing = [&](const std::string&) { WriteBytes(Part(1), FirstRowAs(middle, {"3"})); };
    try {
      MergeFates(merge, '.');
      ADD_FAILURE() << "the merge took a changed input";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), Part(1) + ": changed while it was merged");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, earlier ? std::vector<std::string>{"merged.csv"} : std::vector<std::string>{});
    if (earlier) {
      EXPECT_EQ(folder.Read("merged.csv"), "old\n");
    }
  }
}

TEST_F(MergeFatesTest, AMergeThatFailsOrIsInterruptedWhileWritingLeavesOutAsItWas) {
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer holds an asynchronous signal back until the thread leaves the call it
  // is blocked in, and the merge here is blocked in open on purpose.
  GTEST_SKIP() << "signals are held back from a blocked open under ThreadSanitizer";
#endif
  const std::string lastPart = parts[2].Read("part.csv");
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "Ctrl-C" : "file size limit");
    TempDir folder;
    const std::string out = folder.File("merged.csv");
    WriteBytes(out, "old\n");
    const std::string fifo = dir.File("part3.csv");
    fs::remove(fifo);
    if (interrupted) ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    else WriteBytes(fifo, lastPart);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.Path().c_str(), IN_CREATE | IN_OPEN), 0);
    int err[2];
    ASSERT_EQ(0, ::pipe2(err, O_CLOEXEC));
    const std::vector<std::string> args =
        With({"--merge-fates", out}, With(kStudy, {Part(0), Part(1), fifo}));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(err[1], STDERR_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      if (!interrupted) {
        // Writes past 100 bytes fail with EFBIG instead of raising SIGXFSZ.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::_exit(RunBatch(args, std::cout, std::cerr));
    }
    ::close(err[1]);
    testing::ChildGuard reaper{child};
    // Bounded only so that a merge that never gets there fails instead of blocking.
    constexpr int kBound = 60000;  // ms
    if (interrupted) {
      // The last input's rows for the check; the copy finds no writer.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(static_cast<ssize_t>(lastPart.size()), ::write(fd, lastPart.data(), lastPart.size()));
      ::close(fd);
    }
    if (interrupted) {
      // The folder itself opened (a listing) has no name; a file in it has.
      bool writing = false;
      pollfd event = {watch, POLLIN, 0};
      while (!writing && ::poll(&event, 1, kBound) == 1) {
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
          const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
          writing = writing || e->len > 0;
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
      ASSERT_TRUE(writing) << "the merge did not begin to write";
      ASSERT_EQ(0, ::kill(child, SIGINT));
    }
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(ended, 0);
    pollfd gone = {ended, POLLIN, 0};
    const int exited = ::poll(&gone, 1, kBound);
    ::close(ended);
    ::close(watch);
    ASSERT_EQ(1, exited) << "the merge did not end";
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    reaper.Reaped();
    std::string said;
    char got;
    while (::read(err[0], &got, 1) == 1) said += got;
    ::close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(interrupted ? 130 : 1, WEXITSTATUS(status));
    EXPECT_EQ(interrupted ? "" : out + ": I/O error 27.\n", said);
    EXPECT_EQ("old\n", folder.Read("merged.csv"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"merged.csv"}, left);
  }
}

}  // namespace
}  // namespace velmora
