// A study split with --range and joined with --merge-fates is the study run at once: the
// same trajectory files once joined, the same fates file and summary after the merge; and
// a merge that would leave a study incomplete fails and names the particles.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/BatchRun.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;
using testing::TempDir;

const std::vector<std::string> kStudy = {"--particles", "6", "--seed", "9"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class MergeFatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    whole = Batch(With(kStudy, {"--fates", "all.csv", "--out", dir.Path()}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const char* ranges[] = {"1:2", "3:5", "6:6"};
    for (int k = 0; k < 3; ++k) {
      const Outcome part = Batch(
          With(kStudy, {"--range", ranges[k], "--fates", "part.csv", "--out", parts[k].Path()}));
      ASSERT_EQ(part.status, 0) << part.err;
    }
  }

  // Runs the merge in dir with the parts given by number (0, 1, 2).
  Outcome Merge(const std::vector<int>& which, std::vector<std::string> options = kStudy) {
    std::vector<std::string> args = {"--merge-fates", "merged.csv"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--out", dir.Path()});
    for (int k : which) args.push_back(parts[k].File("part.csv"));
    return Batch(args);
  }

  TempDir dir;
  Outcome whole;
  TempDir parts[3];
};

TEST_F(MergeFatesTest, ASplitJoinedIsTheWholeRun) {
  std::string output, outplot;
  for (const TempDir& part : parts) {
    output += part.Read("Output.plt");
    outplot += part.Read("Outplot.plt");
  }
  EXPECT_TRUE(output == dir.Read("Output.plt"));
  EXPECT_TRUE(outplot == dir.Read("Outplot.plt"));
  EXPECT_GT(output.size(), 6u * 48);

  // The parts in any order; the fates file and the summary of the single run, byte for byte.
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2}, std::vector<int>{2, 0, 1}}) {
    const Outcome merged = Merge(order);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(dir.Read("merged.csv"), dir.Read("all.csv"));
    EXPECT_EQ(merged.out, whole.out);
  }
  // The release height and the decimal separator go into the summary's captions.
  const Outcome lower = Merge({0, 1, 2}, With(kStudy, {"--init-position", "0.25"}));
  EXPECT_NE(lower.out, whole.out);
}

TEST_F(MergeFatesTest, AnIncompleteOrForeignMergeFailsNamingWhatIsWrong) {
  std::ofstream(parts[2].File("altered.csv"), std::ios::binary)
      << "particle,fate,steps,t_end,x_end,y_end,y_max,y_min\r\n"
      << parts[2].Read("part.csv").substr(51).insert(0, "+");  // "+6,…": no row of the run's
  const struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"a part missing", {parts[0].File("part.csv"), parts[2].File("part.csv")}, kStudy,
       "particles missing from the fates files: 3-5.\n"},
      {"a part twice",
       {parts[0].File("part.csv"), parts[1].File("part.csv"), parts[1].File("part.csv"),
        parts[2].File("part.csv")},
       kStudy, "particles in the fates files more than once: 3-5.\n"},
      {"a particle beyond N",
       {parts[0].File("part.csv"), parts[1].File("part.csv"), parts[2].File("part.csv")},
       {"--particles", "5"},
       parts[2].File("part.csv") + ", line 2: particle 6 is not one of the run's 1 to 5.\n"},
      {"no fates file", {parts[0].File("Outplot.plt")}, kStudy,
       parts[0].File("Outplot.plt") + ": not a fates file.\n"},
      {"a row the run would not write", {parts[2].File("altered.csv")}, kStudy,
       parts[2].File("altered.csv") + ", line 2: not a row of a fates file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = With({"--merge-fates", "merged.csv", "--out", dir.Path()},
                                         c.options);
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const Outcome o = Batch(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(dir.Exists("merged.csv"));
  }
}

}  // namespace
}  // namespace velmora
