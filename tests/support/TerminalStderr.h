// Puts stderr (fd 2, and so std::cerr) on a pseudo-terminal for a call, for the parts the
// runner and the study draw only on a terminal, and gives back what was drawn.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

namespace velmora::testing {

class TerminalStderr {
 public:
  TerminalStderr() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
    m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
    if (m_slave < 0) return;
    // Bytes as written: no line-end translation.
    termios mode;
    tcgetattr(m_slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(m_slave, TCSANOW, &mode);
  }
  ~TerminalStderr() {
    if (m_slave >= 0) close(m_slave);
    if (m_master >= 0) close(m_master);
  }
  TerminalStderr(const TerminalStderr&) = delete;
  TerminalStderr& operator=(const TerminalStderr&) = delete;

  bool Opened() const { return m_slave >= 0; }

  // Runs call with stderr on the terminal, then reads what reached the terminal up to and
  // including end (the last thing the call draws). A call that never draws it leaves the
  // wait after a minute with what came.
  template <typename Call>
  std::string Run(Call call, const std::string& end) {
    std::cerr.flush();
    const int saved = dup(STDERR_FILENO);
    dup2(m_slave, STDERR_FILENO);
    call();
    std::cerr.flush();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string drawn;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (drawn.find(end) == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
      pollfd ready = {m_master, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(m_master, buffer, sizeof buffer);
      if (n <= 0) break;
      drawn.append(buffer, static_cast<std::size_t>(n));
    }
    return drawn;
  }

 private:
  int m_master = -1;
  int m_slave = -1;
};

}  // namespace velmora::testing
