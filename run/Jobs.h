// How many threads a run takes: the --jobs of velmora-batch and velmora-study and Python's
// jobs, one rule for all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// More threads than this would only share the same cores.
constexpr int kMostJobs = 1024;

// Whether jobs is a request a run takes: 0 to kMostJobs.
constexpr bool ValidJobs(std::int64_t jobs) { return jobs >= 0 && jobs <= kMostJobs; }

// A command line's text for jobs: decimal digits only, 0 to kMostJobs; false otherwise.
bool ParseJobs(std::string_view text, int& jobs);

// The threads a request of jobs (0 to kMostJobs) runs on: jobs itself, or for 0 one per CPU
// this process may run on (its affinity mask, as taskset or a batch scheduler sets it, not
// the machine's count), at least 1.
int JobThreads(int jobs);

}  // namespace velmora
