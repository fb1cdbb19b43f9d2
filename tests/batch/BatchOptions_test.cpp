// The command line: a bad one exits with status 2 and the usage, --help prints the usage.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "support/BatchRun.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;

// Appends more to a copy of args; args is taken by value, so the caller's list stays as it was.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(BatchOptionsTest, CommandLineErrorsExitWithTwoAndUsage) {
  // Values just past each limit: a range starting at 0 or ending past --particles, jobs above 1024
  // or negative, a seed of 2^64, an engine name in another case, and a fast engine without
  // --no-trajectories.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--diameter"}, {"--forces", "drag,wind"}, {"--forces", ""}, {"particles"},
      {"--seed", "-1"}, {"--seed", "18446744073709551616"}, {"--seed", "1e3"}, {"--seed", ""},
      {"--fates", ""}, {"--png", ""},
      {"--range", "0:3"}, {"--range", "3:2"}, {"--range", "5"}, {"--range", "1:x"},
      {"--range", "1:9", "--particles", "8"}, {"--jobs", "-1"}, {"--jobs", "1025"},
      {"--merge-fates", "all.csv", "--particles", "6"},
      {"--merge-fates", "all.csv", "--particles", "6", "--range", "1:2", "a.csv"},
      {"--merge-fates", "all.csv", "--particles", "6", ""}, {"--merge-fates", "all.csv", "a.csv"},
      {"a.csv", "--fates", "f.csv"}, {"--engine"}, {"--engine", "Fast", "--no-trajectories"},
      {"--engine", "fast"}, {"--engine", "fast", "--fates", "f.csv"}};
  for (const auto& args : bad) {
    // Several cases share their first word, such as "--range", so a failure names only the option,
    // not the case.
    SCOPED_TRACE(args[0]);
    const Outcome o = Batch(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("usage: velmora-batch"), std::string::npos);
  }
  // The range's own errors say what is wrong with it.
  EXPECT_EQ(Batch({"--range", "3:2"})
                .err.rfind("velmora-batch: range 3:2 starts after its end\n", 0),
            0u);
  // The start 5 lies inside 1 to 6, but the end 7 does not, and that alone fails.
  EXPECT_EQ(Batch({"--particles", "6", "--range", "5:7"})
                .err.rfind("velmora-batch: range 5:7 is outside the run's particles 1 to 6\n", 0),
            0u);
  // rfind(..., 0) == 0 checks that the message starts the error output, with the usage after it.
  EXPECT_EQ(Batch({"--engine", "fast", "--particles", "3"})
                .err.rfind("velmora-batch: --engine fast writes no trajectory files: it needs "
                           "--no-trajectories\n",
                           0),
            0u);
  // A merge checks its files against the run's N: the default would stand for any run.
  EXPECT_EQ(Batch({"--merge-fates", "all.csv", "--seed", "9", "a.csv"})
                .err.rfind("velmora-batch: --merge-fates needs the run's --particles\n", 0),
            0u);
  // The edges of each option's values run.
  for (const std::vector<std::string>& edge :
       {std::vector<std::string>{"--jobs", "1024"}, {"--range", "1:1"},
        {"--seed", "18446744073709551615"}}) {
    SCOPED_TRACE(edge[0]);
    // One particle at 16000 with drag only and no trajectories keeps each run short, so the
    // largest accepted values (1024 jobs, range 1:1, seed 2^64 - 1) can run to the end.
    const Outcome o = Batch(With({"--particles", "1", "--velocity", "16000", "--forces", "drag",
                                  "--no-trajectories"}, edge));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(testing::SummaryValue(o.out, "particles released"), "1");
  }
  // Unlike an error, --help writes the usage to standard output and exits with 0.
  const Outcome help = Batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: velmora-batch", 0), 0u);
}

// Each list switches on exactly its forces, in any order; "none" switches every one off.
TEST(BatchOptionsTest, ForceListsSwitchExactlyTheirForces) {
  // Each expected set names its forces in an order other than the list's.
  const struct Case {
    const char* list;
    ForceSet forces;
  } cases[] = {
      {"none", {}},
      {"gravity,drag", {Force::Drag, Force::Gravity}},
      {"virtualmass,saffman,brownian", {Force::Brownian, Force::Saffman, Force::VirtualMass}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    BatchOptions options;
    std::string error;
    // Parses without running; on failure error holds the reason, which the assertion prints.
    ASSERT_TRUE(ParseBatchOptions({"--forces", c.list}, options, error)) << error;
    EXPECT_EQ(options.forces, c.forces);
  }
}

}  // namespace
}  // namespace velmora
