// Ctrl-C during a run asks it to stop, and the program's own SIGINT handling is back after.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>

#include "run/StopOnInterrupt.h"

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

}  // namespace
}  // namespace velmora
