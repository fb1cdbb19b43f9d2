// A forked child left running by a failed check would block the test program for ever (it
// waits on a FIFO or a signal); the guard kills and reaps it unless the test reaped it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

struct ChildGuard {
  explicit ChildGuard(pid_t child) : pid(child) {}
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() {
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
  }
  // The test has reaped the child itself.
  void Reaped() { pid = 0; }

  pid_t pid;
};

}  // namespace velmora::testing
