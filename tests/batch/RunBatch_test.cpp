// Whole runs through the runner: the error box's text and status 1 for a run that fails,
// both trajectory files for one that does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/BatchRun.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;
using testing::TempDir;

TEST(RunBatchTest, RunErrorsPrintTheErrorBoxText) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--particles", "-1"}, "TProgressBar property out of range.\n"},
      {{"--diameter", "abc"}, "'abc' is not a valid floating point value.\n"},
      {{"--particles", "1e3"}, "'1e3' is not a valid integer value.\n"},
      {{"--diameter", "0"}, "Floating point division by zero.\n"},
      {{"--forces", "saffman", "--velocity", "-1", "--particles", "1"},
       "Invalid floating point operation.\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    c.args.insert(c.args.end(), {"--out", dir.Path()});
    const Outcome o = Batch(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
  }
}

TEST(RunBatchTest, WritesBothFilesWithTheChosenForces) {
  TempDir dir;
  const Outcome o = Batch({"--forces", "drag", "--particles", "2", "--out", dir.Path()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(dir.Read("Output.plt").size(), 2u * 93 * 48);
  EXPECT_EQ(dir.Read("Outplot.plt").size(), 2u * 93 * 48 + 2 * 6);

  const Outcome none = Batch({"--forces", "none", "--particles", "1", "--velocity", "x",
                              "--out", dir.Path()});
  EXPECT_EQ(none.status, 0) << none.err;  // plate velocity never read with no forces
}

}  // namespace
}  // namespace velmora
