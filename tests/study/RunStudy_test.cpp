// velmora-study in-process: the table's columns, the grid's order and seeds, and that any
// row re-runs alone with velmora-batch to the same fates.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/RunBatch.h"
#include "model/RandomGenerator.h"
#include "study/RunStudy.h"
#include "study/StudyOptions.h"
#include "study/StudyTable.h"

namespace velmora {
namespace {

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) cells.push_back(std::exchange(cell, {}));
    else cell += c;
  }
  cells.push_back(cell);
  return cells;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The figures script reads the table by this header: its own test fixtures carry it.
TEST(StudyTable, HeaderIsTheFiguresScriptsOne) {
  const std::vector<std::string> fixture = Lines(VELMORA_SOURCE_DIR "/tests/study/diameter_sweep.csv");
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(fixture[0] + '\n', StudyHeader());
}

TEST(StudyTable, WilsonIntervals) {
  struct Case {
    long k, n;
    double low, high;
  };
  // Closed forms: k = 0 gives [0, z²/(n + z²)]; the others from the score formula.
  const Case cases[] = {{0, 200, 0, 0.018845326377266575},
                        {36, 100, 0.2727122040140433, 0.4576459754839126},
                        {200, 200, 1 - 0.018845326377266575, 1},
                        {1, 1, 0.20654931437723745, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.n));
    const Interval interval = WilsonInterval(c.k, c.n);
    EXPECT_NEAR(c.low, interval.low, 1e-12);
    EXPECT_NEAR(c.high, interval.high, 1e-12);
  }
}

TEST(StudyTable, SummaryDiffusionLines) {
  const std::string summary =
      "particles released  10\nfate                count\n"
      "diffusion_x         2.5e-09    1.5e-11\ndiffusion_y         2,4e-09    1,6e-11\n";
  const auto d = ParseSummaryDiffusion(summary);
  ASSERT_TRUE(d);
  EXPECT_EQ(2.5e-09, d->dX);
  EXPECT_EQ(1.5e-11, d->dXError);
  EXPECT_EQ(2.4e-09, d->dY);
  EXPECT_EQ(1.6e-11, d->dYError);
  EXPECT_FALSE(ParseSummaryDiffusion("diffusion_x 1 2\n"));  // y missing
}

TEST(StudyOptions, VaryListsAndTheirSeparator) {
  StudyOptions options;
  std::string error;
  ASSERT_TRUE(ParseStudyOptions({"--vary", "diameter=0,5;1", "--vary", "velocity=0;2,5"}, ',',
                                options, error))
      << error;
  ASSERT_EQ(2u, options.axes.size());
  EXPECT_EQ((std::vector<std::string>{"0,5", "1"}), options.axes[0].values);
  EXPECT_EQ((std::vector<std::string>{"0", "2,5"}), options.axes[1].values);

  const std::vector<std::vector<std::string>> bad = {
      {"--vary", "mass=1,2"},        {"--vary", "diameter="},
      {"--vary", "diameter=1,,2"},   {"--vary", "diameter=1", "--vary", "diameter=2"},
      {"--particles", "10"},         {"--vary", "diameter=1", "--engine", "slow"},
      {"--vary", "diameter=1", "--seed", "-1"}, {"--vary", "diameter=1", "--seed"}};
  for (const auto& args : bad) {
    StudyOptions o;
    SCOPED_TRACE(args[args.size() - 1]);
    EXPECT_FALSE(ParseStudyOptions(args, '.', o, error));
  }
}

class StudyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velmora-study-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    m_dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

// A grid with mixed fates: row order, per-point seeds, and each row's fates re-run alone.
TEST_F(StudyRun, GridRowsReRunAloneWithTheSameFates) {
  std::ostringstream out, err;
  ASSERT_EQ(0, RunStudy({"--vary", "diameter=0.5,1", "--vary", "init-position=0.0001,0.5",
                         "--velocity", "5", "--particles", "12", "--seed", "7", "--jobs", "2",
                         "--engine", "exact", "--out", m_dir},
                        out, err, ""))
      << err.str();
  const std::vector<std::string> lines = Lines(m_dir + "/study.csv");
  ASSERT_EQ(5u, lines.size());
  const std::vector<std::string> header = Cells(lines[0]);
  const auto column = [&](const std::string& name) {
    return std::find(header.begin(), header.end(), name) - header.begin();
  };
  const std::string expected[4][2] = {{"0.5", "1e-04"}, {"0.5", "0.5"}, {"1", "1e-04"}, {"1", "0.5"}};
  for (int g = 1; g <= 4; ++g) {
    SCOPED_TRACE("point " + std::to_string(g));
    const std::vector<std::string> row = Cells(lines[g]);
    ASSERT_EQ(header.size(), row.size());
    EXPECT_EQ(expected[g - 1][0], row[column("diameter")]);
    EXPECT_EQ(expected[g - 1][1], row[column("init_position")]);
    EXPECT_EQ(std::to_string(SplitMix64(7, g)), row[column("seed")]);
    EXPECT_EQ("exact", row[column("engine")]);
    EXPECT_EQ("", row[column("diffusion_theory")]);  // the plate moves

    const std::string fates = m_dir + "/alone.csv";
    std::ostringstream summary, runErr;
    ASSERT_EQ(0, RunBatch({"--no-trajectories", "--seed", row[column("seed")], "--particles",
                           row[column("particles")], "--velocity", row[column("velocity")],
                           "--diameter", row[column("diameter")], "--init-position",
                           row[column("init_position")], "--density", row[column("density")],
                           "--forces", row[column("forces")], "--fates", fates},
                          summary, runErr))
        << runErr.str();
    const FatesTotals alone = ReadFatesFile(fates);
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(std::to_string(alone.counts[f]), row[column("lower_plate") + f]) << f;
  }
  // The grid mixes fates, or the comparison above would be weak.
  EXPECT_NE(Cells(lines[1])[column("lower_plate")], Cells(lines[2])[column("lower_plate")]);
}

TEST_F(StudyRun, DiffusionTheoryWhereBrownianAndThePlateAtRest) {
  std::ostringstream out, err;
  ASSERT_EQ(0, RunStudy({"--vary", "diameter=0.05", "--velocity", "0", "--forces", "drag,brownian",
                         "--particles", "2", "--seed", "1", "--engine", "exact", "--out", m_dir},
                        out, err, ""))
      << err.str();
  const std::vector<std::string> lines = Lines(m_dir + "/study.csv");
  ASSERT_EQ(2u, lines.size());
  const std::vector<std::string> row = Cells(lines[1]);
  EXPECT_NEAR(DiffusionTheory(0.05), std::stod(row.back()), 1e-24);
}

}  // namespace
}  // namespace velmora
