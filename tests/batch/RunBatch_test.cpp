// Whole runs through the runner: the error box's text and status 1 for a run that fails,
// both trajectory files for one that does not, and particle numbers up to the largest int
// on both engines.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/HangWatch.h"
#include "support/TempDir.h"
#include "support/BatchRun.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::HangWatch;
using testing::Outcome;
using testing::TempDir;

TEST(RunBatchTest, RunErrorsPrintTheErrorBoxText) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--particles", "-1"}, "TProgressBar property out of range.\n"},
      // A text that is no number: its option, then the window's message.
      {{"--diameter", "abc"}, "velmora-batch: --diameter: 'abc' is not a valid floating point value.\n"},
      {{"--particles", "1e3"}, "velmora-batch: --particles: '1e3' is not a valid integer value.\n"},
      {{"--init-position", "x", "--jobs", "2"},
       "velmora-batch: --init-position: 'x' is not a valid floating point value.\n"},
      {{"--density", "1,5", "--engine", "fast", "--no-trajectories"},
       "velmora-batch: --density: '1,5' is not a valid floating point value.\n"},
      {{"--velocity", "v", "--engine", "fast", "--no-trajectories", "--jobs", "3"},
       "velmora-batch: --velocity: 'v' is not a valid floating point value.\n"},
      {{"--merge-fates", "m.csv", "--particles", "2", "--init-position", "0;5", "in.csv"},
       "velmora-batch: --init-position: '0;5' is not a valid floating point value.\n"},
      {{"--merge-fates", "m.csv", "--particles", "two", "in.csv"},
       "velmora-batch: --particles: 'two' is not a valid integer value.\n"},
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

// The rows of a run's fates file by particle number, in the order written.
std::vector<std::pair<std::string, std::string>> FatesRows(
    const std::vector<std::string>& args) {
  TempDir dir;
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--no-trajectories", "--fates", "f.csv", "--out", dir.Path()});
  Outcome o;
  HangWatch watch("the run did not end after its last particle", HangWatch::kWholeLimit);
  watch.Run([&] { o = Batch(all); });
  EXPECT_EQ(o.status, 0) << o.err;
  std::istringstream lines(dir.Read("f.csv"));
  std::vector<std::pair<std::string, std::string>> rows;
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) rows.emplace_back(line.substr(0, line.find(',')), line);
  return rows;
}

// The particle field takes up to 2147483647: a range that ends there ends, on either engine
// and any number of threads, with the rows of its particles as each runs alone. From
// 2147483520 on, the particles that two threads may trace ahead of the next one written
// reach past the largest int.
TEST(RunBatchTest, ParticleNumbersUpToTheLargestIntOnBothEngines) {
  constexpr long kTop = 2147483647;
  for (const char* engine : {"exact", "fast"}) {
    SCOPED_TRACE(engine);
    // Brownian noise keyed by the particle, to the x limit in 93 steps.
    const std::vector<std::string> run = {"--engine", engine, "--seed", "1", "--particles",
                                          std::to_string(kTop), "--forces", "drag,brownian"};
    const auto ranged = [&](long first, long last, const char* jobs) {
      std::vector<std::string> args = run;
      args.insert(args.end(), {"--range", std::to_string(first) + ":" + std::to_string(last),
                               "--jobs", jobs});
      return FatesRows(args);
    };
    std::map<std::string, std::string> alone;
    for (long i : {kTop - 127, kTop - 1, kTop}) {
      const auto rows = ranged(i, i, "1");
      ASSERT_EQ(rows.size(), 1u);
      alone[rows[0].first] = rows[0].second;
    }
    EXPECT_NE(alone[std::to_string(kTop - 1)].substr(11), alone[std::to_string(kTop)].substr(11));
    for (long first : {kTop - 1, kTop - 127}) {
      for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::to_string(first) + " --jobs " + jobs);
        const auto rows = ranged(first, kTop, jobs);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTop - first + 1));
        for (std::size_t k = 0; k < rows.size(); ++k)
          EXPECT_EQ(rows[k].first, std::to_string(first + static_cast<long>(k)));
        for (const auto& [particle, row] : rows) {
          if (alone.count(particle)) {
            EXPECT_EQ(row, alone[particle]);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora
