#include "run/Jobs.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace velmora {
namespace {

TEST(JobsTest, CommandLinesTakeZeroTo1024Threads) {
  const struct Case {
    const char* text;
    bool taken;
    int jobs;
  } cases[] = {
      {"0", true, 0},      {"1", true, 1},     {"1024", true, 1024}, {"0004", true, 4},
      {"1025", false, 0},  {"-1", false, 0},   {"+2", false, 0},     {"", false, 0},
      {"2 ", false, 0},    {"1e3", false, 0},  {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int jobs = -7;
    EXPECT_EQ(c.taken, ParseJobs(c.text, jobs));
    EXPECT_EQ(c.taken ? c.jobs : -7, jobs);
  }
  EXPECT_TRUE(ValidJobs(0) && ValidJobs(kMostJobs));
  EXPECT_FALSE(ValidJobs(-1) || ValidJobs(kMostJobs + 1));
}

// 0 takes the CPUs the process may run on (taskset, a batch scheduler's share), not the
// machine's count. A thread of its own carries the narrowed mask, so the test's other threads
// keep theirs.
TEST(JobsTest, ZeroTakesTheCpusThisProcessMayRunOn) {
  EXPECT_EQ(5, JobThreads(5));
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof mask, &mask));
  EXPECT_EQ(CPU_COUNT(&mask), JobThreads(0));
  int first = 0;
  while (!CPU_ISSET(first, &mask)) ++first;
  int narrowed = -1;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) narrowed = JobThreads(0);
  }).join();
  EXPECT_EQ(1, narrowed);
}

}  // namespace
}  // namespace velmora
