#include "run/StopOnInterrupt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace velmora {

namespace {

// Set by the handler and read by every thread of a run: lock-free atomics are safe in a
// signal handler and between threads alike.
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_endsAtFirst{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// What the handler writes and removes: null-terminated lists of C strings, or null.
std::atomic<const char* const*> g_removed{nullptr};
std::atomic<const char*> g_notice{nullptr};
static_assert(std::atomic<const char* const*>::is_always_lock_free);

// Only async-signal-safe calls here: write, lstat, unlink, _exit.
void OnInterrupt(int) {
  if (!g_stopRequested.exchange(true) && !g_endsAtFirst.load()) {
    if (const char* notice = g_notice.load()) {
      std::size_t size = 0;
      while (notice[size] != '\0') ++size;
      while (size > 0) {
        const ssize_t wrote = ::write(STDERR_FILENO, notice, size);
        if (wrote <= 0) break;
        notice += wrote;
        size -= static_cast<std::size_t>(wrote);
      }
    }
    return;
  }
  if (const char* const* paths = g_removed.load()) {
    for (; *paths; ++paths) {
      struct stat entry;
      if (::lstat(*paths, &entry) == 0 &&
          (S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode) || S_ISFIFO(entry.st_mode)))
        ::unlink(*paths);
    }
  }
  ::_exit(130);
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(std::string notice) : StopOnInterrupt(std::move(notice), Ends::AtSecond) {}

StopOnInterrupt::StopOnInterrupt(std::string notice, Ends ends) : m_notice(std::move(notice)) {
  g_stopRequested.store(false);
  g_endsAtFirst.store(ends == Ends::AtFirst);
  g_removed.store(nullptr);
  g_notice.store(m_notice.empty() ? nullptr : m_notice.c_str());
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // A write the run is blocked in (a slow disk, a pipe) goes on after the first Ctrl-C
  // instead of failing with EINTR in stdio.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &m_previous);
}

// A program that calls the runner (a study, a test) keeps its own handling of Ctrl-C.
StopOnInterrupt::~StopOnInterrupt() {
  sigaction(SIGINT, &m_previous, nullptr);
  g_removed.store(nullptr);
  g_notice.store(nullptr);
}

bool StopOnInterrupt::StopRequested() {
  return g_stopRequested.load(std::memory_order_relaxed);
}

void StopOnInterrupt::RemoveOnSecondInterrupt(const std::vector<std::string>& paths) {
  g_removed.store(nullptr);
  m_paths = paths;
  m_cPaths.clear();
  for (const std::string& path : m_paths) m_cPaths.push_back(path.c_str());
  m_cPaths.push_back(nullptr);
  g_removed.store(m_cPaths.data());
}

void StopOnInterrupt::KeepFiles() { g_removed.store(nullptr); }

}  // namespace velmora
