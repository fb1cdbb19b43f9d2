// Ctrl-C during a run asks it to stop, and the program's own SIGINT handling is back after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "run/StopOnInterrupt.h"
#include "support/ChildGuard.h"
#include "support/TempDir.h"

namespace velmora {
namespace {

std::atomic<int> g_ownInterrupts{0};
void OwnHandler(int) { ++g_ownInterrupts; }

TEST(StopOnInterruptTest, AFirstInterruptAsksToStopAndThePreviousHandlerComesBack) {
  struct sigaction own = {};
  own.sa_handler = OwnHandler;
  struct sigaction saved = {};
  ASSERT_EQ(sigaction(SIGINT, &own, &saved), 0);
  {
    const StopOnInterrupt scope;
    EXPECT_FALSE(StopOnInterrupt::StopRequested());
    raise(SIGINT);
    EXPECT_TRUE(StopOnInterrupt::StopRequested());
    EXPECT_EQ(g_ownInterrupts.load(), 0);
  }
  struct sigaction after = {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, &OwnHandler);
  raise(SIGINT);
  EXPECT_EQ(g_ownInterrupts.load(), 1);

  // A new scope forgets the earlier request.
  {
    const StopOnInterrupt scope;
    EXPECT_FALSE(StopOnInterrupt::StopRequested());
  }
  sigaction(SIGINT, &saved, nullptr);
}

// A scope removes only the files it was given: one begun inside another's (a program that
// calls the runner) starts with none, so two Ctrl-C there end the process and leave the
// outer scope's files alone.
TEST(StopOnInterruptTest, ANewScopeRemovesNoFileOfAnEarlierOne) {
  const testing::TempDir dir;
  const std::string kept = dir.File("outer.csv");
  std::ofstream(kept) << "x";
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    StopOnInterrupt outer;
    outer.RemoveOnSecondInterrupt({kept});
    const StopOnInterrupt inner;
    raise(SIGINT);
    raise(SIGINT);
    _exit(0);  // not reached: the second one ends the process
  }
  testing::ChildGuard guard(pid);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  guard.Reaped();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(130, WEXITSTATUS(status));
  EXPECT_TRUE(dir.Exists("outer.csv"));
}

// A scope that has ended leaves its notice behind it: a Ctrl-C in the scope it was begun in
// (the study's around a run) asks to stop and writes nothing of the ended one's.
TEST(StopOnInterruptTest, AnEndedScopesNoticeIsNotWrittenAfterIt) {
  const testing::TempDir dir;
  const std::string written = dir.File("stderr");
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int file = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || dup2(file, STDERR_FILENO) < 0) _exit(2);
    const StopOnInterrupt outer;
    { const StopOnInterrupt inner("a second Ctrl-C ends the run\n"); }
    raise(SIGINT);
    _exit(StopOnInterrupt::StopRequested() ? 0 : 1);
  }
  testing::ChildGuard guard(pid);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  guard.Reaped();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("", dir.Read("stderr"));
}

}  // namespace
}  // namespace velmora
