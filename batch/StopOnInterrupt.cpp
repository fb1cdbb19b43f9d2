#include "batch/StopOnInterrupt.h"

#include <signal.h>

namespace velmora {

namespace {

// The only state a signal handler may safely touch.
volatile sig_atomic_t g_stopRequested = 0;
void OnInterrupt(int) { g_stopRequested = 1; }

}  // namespace

StopOnInterrupt::StopOnInterrupt() {
  g_stopRequested = 0;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // The handler is used once: a second Ctrl-C finds the default action and ends the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

StopOnInterrupt::~StopOnInterrupt() { signal(SIGINT, SIG_DFL); }

bool StopOnInterrupt::StopRequested() { return g_stopRequested != 0; }

}  // namespace velmora
