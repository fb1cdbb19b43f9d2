// The runner's diffusion lines where few windows close: a 10 µm particle released 40 µm
// above the lower plate settles onto it after about 440 steps, one window past the burn-in.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/BatchRun.h"
#include "support/TempDir.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;
using testing::SummaryValue;
using testing::TempDir;

// One window gives no estimate: value and error read "-". A second particle's window makes
// two, summed over the particles, and the lines have numbers but for the errors of D, which
// two windows cannot give (they would read 0): "-" too. A third gives every error.
TEST(DiffusionSummaryTest, ValueAndErrorReadDashWhereTooFewWindowsClosed) {
  TempDir dir;
  for (const char* engine : {"exact", "fast"}) {
    for (const int particles : {1, 2, 3}) {
      SCOPED_TRACE(std::string(engine) + ", particles " + std::to_string(particles));
      const Outcome run = Batch({"--engine", engine, "--forces", "drag,brownian,gravity",
                                 "--velocity", "0", "--diameter", "10", "--init-position",
                                 "0.004", "--particles", std::to_string(particles), "--seed", "1",
                                 "--no-trajectories", "--out", dir.Path()});
      ASSERT_EQ(run.status, 0) << run.err;
      const long steps = std::stol(SummaryValue(run.out, "steps written"));
      // The case is worth its name: each particle closes its first window and no second.
      EXPECT_GE(steps, 300 * particles);
      EXPECT_LT(steps, 500 * particles);
      for (const std::string name : {"diffusion_x", "diffusion_y", "u_square", "v_square"}) {
        const std::string line = SummaryValue(run.out, name);
        if (particles == 1) {
          EXPECT_EQ(line, "-                     -") << name;
          continue;
        }
        std::istringstream columns(line);
        double value = 0;
        std::string standardError;
        EXPECT_TRUE(columns >> value >> standardError) << name << ": " << line;
        EXPECT_GT(value, 0) << name;
        if (particles == 2 && name.rfind("diffusion", 0) == 0) {
          EXPECT_EQ(standardError, "-") << name;
        } else {
          EXPECT_GT(std::stod(standardError), 0) << name << ": " << line;
        }
      }
    }
  }
}

// A relaxation time beyond the double range (density 1e310) fails the force model at a first
// step; released on the lower plate, the particles take none, so the run succeeds and its
// diffusion lines read "-" on both engines, with the same summary but for the fast one's seed.
TEST(DiffusionSummaryTest, ARunWhoseRelaxationTimeOverflowsButTakesNoStepEndsWithDashes) {
  TempDir dir;
  std::string summaries[2];
  int k = 0;
  for (const char* engine : {"exact", "fast"}) {
    SCOPED_TRACE(engine);
    const Outcome run = Batch({"--engine", engine, "--velocity", "0", "--init-position", "0",
                               "--density", "1e310", "--particles", "2", "--seed", "1",
                               "--no-trajectories", "--out", dir.Path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(SummaryValue(run.out, "steps written"), "0");
    for (const std::string name : {"diffusion_x", "diffusion_y", "u_square", "v_square"})
      EXPECT_EQ(SummaryValue(run.out, name), "-                     -") << name;
    summaries[k++] = run.out.substr(0, run.out.find("seed "));
  }
  EXPECT_EQ(summaries[0], summaries[1]);
}

}  // namespace
}  // namespace velmora
