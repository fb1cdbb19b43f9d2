// Lowers the process's open-file limit so that only `available` more descriptors can be
// opened, and restores it when the scope ends: how the tests provoke "Too many open files".
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace velmora::testing {

class OpenFileLimit {
 public:
  explicit OpenFileLimit(int available) {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit lowered = m_saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree + available);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit m_saved;
};

}  // namespace velmora::testing
