// Ctrl-C as the window's "Stop": while a scope of this kind lives, a first SIGINT only asks
// the run to stop before its next particle, so the particle in flight is finished and the
// files are closed complete. A second one ends the process as usual.
#pragma once

#include <signal.h>

namespace velmora {

class StopOnInterrupt {
 public:
  // Forgets an earlier request and takes over SIGINT.
  StopOnInterrupt();
  // SIGINT's action from before the scope again.
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

  // Whether Ctrl-C has been pressed since the scope began.
  static bool StopRequested();

 private:
  struct sigaction m_previous = {};
};

}  // namespace velmora
