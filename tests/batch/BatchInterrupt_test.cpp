// Ctrl-C during a runner's run: the second one ends it at once and removes its files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "batch/RunBatch.h"
#include "support/ChildGuard.h"
#include "support/TempDir.h"

namespace velmora {
namespace {

// A second Ctrl-C ends the run at once, with status 130, and leaves none of the files it was
// writing. The run is held mid-way without a clock: one of its files is a FIFO of one page
// that this test never reads, so once the page is full (its first write has arrived whole:
// writes of up to a page are atomic) the run blocks at its next write and cannot finish
// between the two signals. The first signal's notice on standard error says it was taken.
TEST(BatchInterruptTest, ASecondInterruptRemovesTheFilesBeingWrittenAndExits130) {
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer holds an asynchronous signal back until the thread leaves the call it
  // is blocked in, and the run here is blocked in write on purpose.
  GTEST_SKIP() << "signals are held back from a blocked write under ThreadSanitizer";
#endif
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* fifo;  // the file the run blocks in
    std::vector<const char*> removed;
  } cases[] = {
      {"exact engine, trajectories and fates",
       {"--forces", "drag", "--particles", "1000000", "--seed", "1", "--fates", "fates.csv"},
       "Outplot.plt", {"Output.plt", "Outplot.plt", "fates.csv"}},
      {"fast engine, fates",
       {"--engine", "fast", "--no-trajectories", "--forces", "drag", "--particles", "1000000",
        "--seed", "1", "--fates", "fates.csv"},
       "fates.csv", {"fates.csv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string fifo = dir.File(c.fifo);
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Opened before the run, so the run's open does not wait and the page is set first.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int page = static_cast<int>(::sysconf(_SC_PAGESIZE));
    ASSERT_EQ(page, ::fcntl(reader, F_SETPIPE_SZ, page));
    int err[2];
    ASSERT_EQ(0, ::pipe2(err, O_CLOEXEC));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", dir.Path()});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(err[1], STDERR_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::_exit(RunBatch(args, std::cout, std::cerr));
    }
    ::close(err[1]);
    testing::ChildGuard reaper{child};
    // The waits are bounded only so that a runner that never gets there fails instead of
    // blocking: each is a condition, met in milliseconds.
    constexpr int kBound = 60000;  // ms
    pollfd full = {reader, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&full, 1, kBound));
    int held = 0;
    ASSERT_EQ(0, ::ioctl(reader, FIONREAD, &held));
    ASSERT_EQ(page, held) << "the FIFO's page is full";
    ASSERT_EQ(0, ::kill(child, SIGINT));
    std::string notice;
    char got;
    pollfd said = {err[0], POLLIN, 0};
    while (notice.find('\n') == std::string::npos && ::poll(&said, 1, kBound) == 1 &&
           ::read(err[0], &got, 1) == 1)
      notice += got;
    EXPECT_EQ("velmora-batch: stopping after the particles in flight; Ctrl-C again stops at "
              "once and removes the files being written\n",
              notice);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(ended, 0);
    ASSERT_EQ(0, ::kill(child, SIGINT));
    pollfd gone = {ended, POLLIN, 0};
    const int exited = ::poll(&gone, 1, kBound);
    ::close(ended);
    ASSERT_EQ(1, exited) << "the run did not end at the second signal";
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    reaper.Reaped();
    ::close(reader);
    ::close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(130, WEXITSTATUS(status));
    for (const char* name : c.removed) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File(name))))
          << name;
    }
  }
}

}  // namespace
}  // namespace velmora
