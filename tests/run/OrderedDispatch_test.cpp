// The one protocol between the tracing threads and the thread that hands their results out
// in order: claims in order within a window, failures and stops that close the claims.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/OrderedDispatch.h"
#include "support/HangWatch.h"

namespace velmora {
namespace {

const auto kGoOn = [] { return true; };

// Results handed out in item order whatever order they arrive in; a failed item closes the
// claims, is handed out after the items before it, and nothing after it ever comes.
TEST(OrderedDispatchTest, HandsOutInOrderAndAFailureEndsTheClaims) {
  OrderedDispatch<std::string> dispatch(1, 100, 10, 4);  // items of 10 particles
  EXPECT_EQ(dispatch.Claim(kGoOn), 1);
  EXPECT_EQ(dispatch.Claim(kGoOn), 11);
  EXPECT_EQ(dispatch.Claim(kGoOn), 21);
  dispatch.Deliver(21, "third", true);  // failed
  dispatch.Deliver(11, "second", false);
  EXPECT_EQ(dispatch.Claim(kGoOn), 0) << "claimed after a failure";
  dispatch.Deliver(1, "first", false);
  EXPECT_EQ(dispatch.WaitingCount(), 3);
  std::string result;
  bool never = true;
  for (const auto& [start, expected] :
       std::vector<std::pair<std::int64_t, std::string>>{{1, "first"}, {11, "second"}, {21, "third"}}) {
    ASSERT_TRUE(dispatch.Take(start, result, never)) << start;
    EXPECT_EQ(result, expected);
    EXPECT_FALSE(never);
  }
  EXPECT_FALSE(dispatch.Take(31, result, never));
  EXPECT_TRUE(never) << "an item no thread will run was awaited";
}

// A stop read at a claim leaves the items claimed before it, and only those, to hand out.
TEST(OrderedDispatchTest, AStopLeavesTheItemsClaimedBeforeIt) {
  OrderedDispatch<int> dispatch(5, 9, 1, 8);
  EXPECT_EQ(dispatch.Claim(kGoOn), 5);
  EXPECT_EQ(dispatch.Claim(kGoOn), 6);
  int asked = 0;
  EXPECT_EQ(dispatch.Claim([&] { return ++asked > 1; }), 0);
  EXPECT_EQ(dispatch.Claim([&] { return ++asked > 0; }), 0) << "claims reopened after a stop";
  EXPECT_EQ(asked, 1);
  dispatch.Deliver(6, 60, false);
  dispatch.Deliver(5, 50, false);
  int result = 0;
  EXPECT_TRUE(dispatch.TakeInTurn(5, result, [] {}));
  EXPECT_EQ(result, 50);
  EXPECT_TRUE(dispatch.TakeInTurn(6, result, [] {}));
  EXPECT_EQ(result, 60);
  EXPECT_FALSE(dispatch.TakeInTurn(7, result, [] {}));
  // The range's last item is claimed, and nothing after it.
  OrderedDispatch<int> last(1, 3, 2, 8);
  EXPECT_EQ(last.Claim(kGoOn), 1);
  EXPECT_EQ(last.Claim(kGoOn), 3);
  EXPECT_EQ(last.Claim(kGoOn), 0);
}

// A claiming thread never gets ahead of the window: `ahead` items past the next one to hand
// out, and no new item while the waiting results weigh their bound. Each claim is checked
// against the items the calling thread has begun to take, counted before each take: the
// take under way may already have made room for one more.
TEST(OrderedDispatchTest, ClaimsStayWithinTheWindowAndTheWeight) {
  const struct {
    std::int64_t ahead;
    std::size_t mostWaiting;  // each result weighs 1
    std::int64_t bound;       // items that may be claimed beyond those begun to be taken
  } cases[] = {{3, 1000, 3}, {100, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ahead " + std::to_string(c.ahead) + ", weight " + std::to_string(c.mostWaiting));
    constexpr std::int64_t kItems = 40;
    OrderedDispatch<std::int64_t> dispatch(1, kItems, 1, c.ahead, c.mostWaiting);
    std::atomic<std::int64_t> begun{0};
    std::atomic<std::int64_t> worst{-kItems};  // the claim furthest past its bound
    std::mutex mutex;
    std::condition_variable ended;
    bool workerEnded = false;
    std::thread worker([&] {
      while (const std::int64_t i = dispatch.Claim(kGoOn)) {
        const std::int64_t past = i - (begun.load() + 1 + c.bound);
        if (past > worst.load()) worst = past;
        dispatch.Deliver(i, i, false, 1);
      }
      std::lock_guard lock(mutex);
      workerEnded = true;
      ended.notify_one();
    });
    {
      // Nothing is taken yet: a worker that is not held by the window claims every item
      // now, and one that is waits, which only the takes below end.
      std::unique_lock lock(mutex);
      ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return workerEnded; });
    }
    std::int64_t taken = 0;
    int waits = 0;
    // Three seconds without the next result: the claims are stuck, which the failure names,
    // and the abandoned dispatch lets the worker end.
    const auto waiting = [&] {
      if (++waits <= 12) return;
      ADD_FAILURE() << "the worker stopped claiming within the window";
      dispatch.Abandon();
    };
    for (std::int64_t i = 1; i <= kItems; ++i) {
      begun = i - 1;  // items before i have been taken
      std::int64_t result = 0;
      if (!dispatch.TakeInTurn(i, result, waiting)) break;
      EXPECT_EQ(result, i);
      ++taken;
    }
    worker.join();
    EXPECT_EQ(taken, kItems);
    EXPECT_LE(worst.load(), 0) << "a claim ran ahead of the window";
  }
}

// Each delivery wakes the thread waiting to take it: a run would otherwise hand out one
// result per timeout. The wait here has no end a run could reach, so a lost wake-up leaves
// the take waiting, which the watch names. Each delivery waits until the take of its item has
// begun, so that the take is waiting, or about to, when the result arrives.
TEST(OrderedDispatchTest, EachDeliveryWakesTheWaitingTake) {
  using testing::HangWatch;
  constexpr std::int64_t kItems = 200;
  OrderedDispatch<std::int64_t> dispatch(1, kItems, 1, 4, std::numeric_limits<std::size_t>::max(),
                                         std::chrono::hours(24));
  HangWatch watch("a delivery did not wake the take waiting for it");
  std::atomic<std::int64_t> taking{0};
  int timeouts = 0;
  std::int64_t taken = 0;
  watch.Run([&] {
    std::thread worker([&] {
      while (const std::int64_t i = dispatch.Claim(kGoOn)) {
        while (taking.load() < i) std::this_thread::yield();
        for (int k = 0; k < 20; ++k) std::this_thread::yield();
        dispatch.Deliver(i, i, false);
        watch.Tick();
      }
    });
    for (std::int64_t i = 1; i <= kItems; ++i) {
      taking = i;
      std::int64_t result = 0;
      if (!dispatch.TakeInTurn(i, result, [&] { ++timeouts; })) break;
      EXPECT_EQ(result, i);
      ++taken;
      watch.Tick();
    }
    worker.join();
  });
  EXPECT_EQ(taken, kItems);
  EXPECT_EQ(timeouts, 0);
}

}  // namespace
}  // namespace velmora
