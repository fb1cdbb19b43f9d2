#include "run/Jobs.h"

#include <sched.h>

#include <charconv>
#include <thread>

namespace velmora {

bool ParseJobs(std::string_view text, int& jobs) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !ValidJobs(value))
    return false;
  jobs = value;
  return true;
}

int JobThreads(int jobs) {
  if (jobs > 0) return jobs;
  // A node's share of a cluster, or taskset -c 0-1, leaves fewer CPUs than the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace velmora
