#include "batch/StopOnInterrupt.h"

#include <atomic>

namespace velmora {

namespace {

// Set by the handler and read by every thread of a run: a lock-free atomic is safe in a
// signal handler and between threads alike.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
void OnInterrupt(int) { g_stopRequested.store(true, std::memory_order_relaxed); }

}  // namespace

StopOnInterrupt::StopOnInterrupt() {
  g_stopRequested.store(false);
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // The handler is used once: a second Ctrl-C finds the default action and ends the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, &m_previous);
}

// A program that calls the runner (a study, a test) keeps its own handling of Ctrl-C.
StopOnInterrupt::~StopOnInterrupt() { sigaction(SIGINT, &m_previous, nullptr); }

bool StopOnInterrupt::StopRequested() {
  return g_stopRequested.load(std::memory_order_relaxed);
}

}  // namespace velmora
