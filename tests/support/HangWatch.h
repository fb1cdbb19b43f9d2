// A call that runs threads, run on a thread of its own and watched: a lost wake-up, or a
// particle that no thread will ever claim, leaves a run waiting for ever, and the test
// program's own time limit would be all that fails, naming nothing.
//
// The test's fakes call Tick() at each sign of life (a step, a claim, a particle's end). A
// call still running after a stretch without one has hung. A hung thread can be neither
// joined nor stopped, so the watch then reports the fault it was given and ends the test
// program: nothing after it could run in a sound process.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace velmora::testing {

class HangWatch {
 public:
  // Signs of life come a step apart: microseconds, a few milliseconds under ThreadSanitizer
  // on a loaded machine. Three seconds without one is no slow run.
  static constexpr std::chrono::milliseconds kQuietLimit{3000};
  // For a call that gives no sign of life on its way: far above the time it takes, also
  // under the sanitizers.
  static constexpr std::chrono::milliseconds kWholeLimit{60000};

  // fault: what a hang means here, as the failure says it ("the threaded run did not end
  // after the stop request"). quietLimit: kWholeLimit for a call whose ticks nobody gives.
  explicit HangWatch(std::string fault, std::chrono::milliseconds quietLimit = kQuietLimit)
      : m_fault(std::move(fault)), m_quietLimit(quietLimit) {}

  void Tick() { m_ticks.fetch_add(1, std::memory_order_relaxed); }

  // Runs call and returns once it has ended, passing on what it threw.
  template <typename Call>
  void Run(Call call) {
    std::packaged_task<void()> task(std::move(call));
    std::future<void> ended = task.get_future();
    std::thread runner(std::move(task));
    constexpr std::chrono::milliseconds kLook{100};
    long seen = -1;
    std::chrono::milliseconds quiet{0};
    while (ended.wait_for(kLook) != std::future_status::ready) {
      const long ticks = m_ticks.load(std::memory_order_relaxed);
      if (ticks != seen) {
        seen = ticks;
        quiet = {};
      } else if ((quiet += kLook) >= m_quietLimit) {
        Hung();
      }
    }
    runner.join();
    ended.get();
  }

 private:
  [[noreturn]] void Hung() const {
    ADD_FAILURE() << m_fault << " (no sign of life for " << m_quietLimit.count() << " ms)";
    std::fprintf(stderr, "%s: the test program ends here, its run cannot be stopped\n",
                 m_fault.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }

  std::string m_fault;
  std::chrono::milliseconds m_quietLimit;
  std::atomic<long> m_ticks{0};
};

}  // namespace velmora::testing
