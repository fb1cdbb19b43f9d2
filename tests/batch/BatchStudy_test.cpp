// The runner as a study tool: reproducible seeds, the fates file and summary, the pictures
// and the Brownian statistics of a seeded run.
#include <gtest/gtest.h>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/SummaryText.h"
#include "model/Constants.h"
#include "model/Particle.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "output/PlotViews.h"
#include "output/TrajectoryFiles.h"
#include "support/BatchRun.h"
#include "support/DesignViewHost.h"
#include "support/FakeHost.h"
#include "support/PngDecode.h"
#include "support/TempDir.h"
#include "text/FieldConversion.h"

namespace velmora {
namespace {

using testing::TempDir;

using testing::Batch;
using testing::Outcome;
using testing::SummaryValue;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

double ParseDouble(const std::string& text) {
  double value = std::nan("");
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

TEST(BatchStudyTest, SeedMakesEveryFileReproducibleAndTheClockReturnsAfterTheRun) {
  const std::vector<std::string> files = {"Output.plt", "Outplot.plt", "fates.csv",
                                          "v-main.png", "v-band.png", "v-gap.png"};
  const auto run = [&files](const std::vector<std::string>& seed) {
    TempDir dir;
    std::vector<std::string> args = {"--particles", "3", "--diameter", "0.3", "--fates",
                                     "fates.csv", "--png", "v", "--out", dir.Path()};
    args.insert(args.end(), seed.begin(), seed.end());
    const Outcome o = Batch(args);
    EXPECT_EQ(o.status, 0) << o.err;
    std::map<std::string, std::string> bytes;
    for (const std::string& file : files) bytes[file] = dir.Read(file);
    bytes["summary"] = o.out;
    return bytes;
  };

  const auto first = run({"--seed", "18446744073709551615"});
  const auto again = run({"--seed", "18446744073709551615"});
  for (const auto& [file, bytes] : first) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, again.at(file));
  }
  EXPECT_NE(first.at("Output.plt"), run({"--seed", "18446744073709551614"}).at("Output.plt"));
  // Without a seed the nanosecond clock seeds again: two runs differ.
  EXPECT_NE(run({}).at("Output.plt"), run({}).at("Output.plt"));
}

TEST(BatchStudyTest, PicturesAndCaptionsAreThoseOfTheViewsAfterTheSameRun) {
  // Brownian motion wide enough to leave the main view's run-time band, so the refit
  // and the replot matter; the seed makes the window's run the same run.
  TempDir batchDir;
  const Outcome o = Batch({"--particles", "4", "--diameter", "0.05", "--seed", "11", "--png",
                           "run", "--out", batchDir.Path()});
  ASSERT_EQ(o.status, 0) << o.err;

  TempDir viewDir;
  testing::FakeHost host;
  host.texts[Field::NumParticle] = "4";
  host.texts[Field::DiameterEdit] = "0.05";
  testing::DesignViewHost viewHost;
  PlotViews views(viewHost);
  RandomGenerator random = RandomGenerator::ForSeed(11);
  Execute(host, views, viewDir.Path(), random);

  EXPECT_EQ(batchDir.Read("Output.plt"), viewDir.Read("Output.plt"));
  const struct {
    const char* file;
    View view;
  } pictures[] = {{"run-main.png", View::Image3}, {"run-band.png", View::Image2},
                  {"run-gap.png", View::Image1}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.file);
    const testing::DecodedPng png = testing::DecodePng(batchDir.Read(p.file));
    EXPECT_TRUE(testing::SamePixels(png, views.PictureOf(p.view)));
  }
  EXPECT_NE(views.MainHeightWindow(), 2e-7L);  // refitted
  EXPECT_EQ(SummaryValue(o.out, "MinY"), viewHost.minY);
  EXPECT_EQ(SummaryValue(o.out, "MaxY"), viewHost.maxY);
}

TEST(BatchStudyTest, FatesFileAndSummaryAgree) {
  // Released 1e-6 m above the lower plate into a fast flow: settling and Brownian motion
  // take some particles to the plate, the flow carries the others to the x limit.
  TempDir dir;
  const Outcome o = Batch({"--particles", "12", "--init-position", "0.0001", "--velocity", "5",
                           "--seed", "5", "--fates", "fates.csv", "--out", dir.Path()});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = Split(dir.Read("fates.csv"), '\n');
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "particle,fate,steps,t_end,x_end,y_end,y_max,y_min\r");

  std::map<std::string, long> counts;
  long steps = 0;
  double yMin = 0.0001 * 0.01;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_EQ(lines[i].back(), '\r');
    const std::vector<std::string> row = Split(lines[i].substr(0, lines[i].size() - 1), ',');
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], std::to_string(i));
    ++counts[row[1]];
    steps += std::stol(row[2]);
    const double x = ParseDouble(row[4]), y = ParseDouble(row[5]);
    if (row[1] == "lower_plate") {
      EXPECT_LE(y, 0);
    } else {
      EXPECT_EQ(row[1], "x_limit");
      EXPECT_GE(x, 7.5e-6);
    }
    yMin = std::min(yMin, y);
  }
  EXPECT_GT(counts["lower_plate"], 0);
  EXPECT_GT(counts["x_limit"], 0);

  EXPECT_EQ(SummaryValue(o.out, "particles released"), "12");
  EXPECT_EQ(SummaryValue(o.out, "steps written"), std::to_string(steps));
  EXPECT_EQ(dir.Read("Output.plt").size(), static_cast<std::size_t>(steps) * 48);
  // The lowest height of the run is a particle's end below the plate, exactly as written.
  EXPECT_EQ(ParseDouble(SummaryValue(o.out, "y_min")), yMin);
  for (const char* fate : {"lower_plate", "upper_plate", "time_limit", "x_limit"}) {
    SCOPED_TRACE(fate);
    const std::vector<std::string> columns = Split(SummaryValue(o.out, fate), ' ');
    std::vector<std::string> values;
    for (const std::string& c : columns)
      if (!c.empty()) values.push_back(c);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(std::stol(values[0]), counts[fate]);
    const double p = counts[fate] / 12.0;
    EXPECT_NEAR(ParseDouble(values[1]), p, 1e-6);
    EXPECT_NEAR(ParseDouble(values[2]), std::sqrt(p * (1 - p) / 12), 1e-6);
  }
}

// Runs that end at each plate, at the x limit and at the time limit. In the fates file a
// particle's t_end is its steps times the model's time step, and the summary's y_max and
// y_min span every particle's own extremes: the heights it wrote and the one that ended it,
// above the upper plate or below the lower one.
TEST(BatchStudyTest, EndTimesAndExtremeHeightsOfRunsEndingAtEachPlateAndTheXLimit) {
  const struct Case {
    const char* name;
    const char* diameter;  // µm
    const char* density;   // kg/m^3
    std::vector<std::string> args;
    std::vector<std::string> fates;  // each reached at least once
  } cases[] = {
      {"gravity alone, down to the lower plate", "2", "900",
       {"--forces", "gravity", "--init-position", "0.001", "--particles", "2"}, {"lower_plate"}},
      {"Saffman lift alone, up to the upper plate", "0.5", "2000",
       {"--forces", "saffman", "--velocity", "5", "--particles", "1"}, {"upper_plate"}},
      {"drag in the flow, settling, to the x limit", "0.3", "1000",
       {"--forces", "drag,gravity,virtualmass", "--particles", "2"}, {"x_limit"}},
      {"Brownian motion just below the upper plate", "1.0", "1000",
       {"--forces", "drag,brownian", "--velocity", "0", "--init-position", "0.9999",
        "--particles", "2", "--seed", "4"},
       {"upper_plate", "time_limit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = {"--diameter", c.diameter, "--density", c.density,
                                     "--fates", "fates.csv", "--out", dir.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = Batch(args);
    ASSERT_EQ(o.status, 0) << o.err;

    // The time step as the run forms it from the two fields.
    const double d = static_cast<double>(ParseRealField(c.diameter, '.') * kMetresPerMicron);
    const double dt = TimeStep(d, ParseRealField(c.density, '.'));

    const std::string output = dir.Read("Output.plt");
    std::vector<std::string> rows = Split(dir.Read("fates.csv"), '\n');
    rows.erase(rows.begin());  // the header
    std::set<std::string> reached;
    double yMax = -INFINITY, yMin = INFINITY;
    double columnMax = -INFINITY, columnMin = INFINITY;
    std::size_t line = 0;  // Output.plt holds the particles' steps one after the other
    for (const std::string& text : rows) {
      SCOPED_TRACE(text);
      const std::vector<std::string> row = Split(text.substr(0, text.size() - 1), ',');
      ASSERT_EQ(row.size(), 8u);
      reached.insert(row[1]);
      const long steps = std::stol(row[2]);
      // Each step adds dt to the time and rounds; together that is far less than a step.
      EXPECT_NEAR(ParseDouble(row[3]), steps * dt, dt / 1000);

      const double yEnd = ParseDouble(row[5]);
      double particleMax = yEnd, particleMin = yEnd;
      for (long k = 0; k < steps; ++k, ++line) {
        ASSERT_LT(48 * line, output.size());
        const double y = std::strtod(output.c_str() + 48 * line + 23, nullptr);
        particleMax = std::max(particleMax, y);
        particleMin = std::min(particleMin, y);
      }
      // The row's own extremes are its written heights and its end (the release the first).
      EXPECT_NEAR(ParseDouble(row[6]), particleMax, std::abs(particleMax) * 1e-14);
      EXPECT_NEAR(ParseDouble(row[7]), particleMin, std::abs(particleMin) * 1e-14);
      yMax = std::max(yMax, particleMax);
      yMin = std::min(yMin, particleMin);
      columnMax = std::max(columnMax, ParseDouble(row[6]));
      columnMin = std::min(columnMin, ParseDouble(row[7]));
    }
    // The summary's extremes are those of the columns, to the last bit.
    EXPECT_EQ(ParseDouble(SummaryValue(o.out, "y_max")), columnMax);
    EXPECT_EQ(ParseDouble(SummaryValue(o.out, "y_min")), columnMin);
    EXPECT_EQ(48 * line, output.size());
    for (const std::string& fate : c.fates) EXPECT_EQ(reached.count(fate), 1u) << fate;
    // Output.plt keeps 15 significant digits, the summary every bit.
    EXPECT_NEAR(ParseDouble(SummaryValue(o.out, "y_max")), yMax, std::abs(yMax) * 1e-14);
    EXPECT_NEAR(ParseDouble(SummaryValue(o.out, "y_min")), yMin, std::abs(yMin) * 1e-14);
  }
}

TEST(BatchStudyTest, SummaryOfARunWithoutParticles) {
  EnsembleSummary summary;
  summary.y0 = summary.yMax = summary.yMin = 0.005;
  const std::string text = FormatSummary(summary, ',');
  EXPECT_EQ(SummaryValue(text, "particles released"), "0");
  EXPECT_EQ(SummaryValue(text, "x_limit"), "0          -          -");
  EXPECT_EQ(SummaryValue(text, "y_max"), "0.005");
  EXPECT_EQ(SummaryValue(text, "MinY"), "0,004999995");  // the smallest window, 1e-8 m
  EXPECT_EQ(SummaryValue(text, "MaxY"), "0,005000005");
}

// Estimates and the seed come last, where a run has them: each estimate with its value and
// its standard error under the fates' columns, "-" where too few windows closed.
TEST(BatchStudyTest, SummaryEndsWithTheDiffusionEstimatesAndTheSeed) {
  EnsembleSummary summary;
  summary.y0 = summary.yMax = summary.yMin = 0.005;
  const std::string plain = FormatSummary(summary, ',');
  const double nan = std::nan("");
  DiffusionEstimates e;
  e.dX = {2.7808512e-11, 1.2355612e-13};
  e.dY = {nan, nan};
  e.meanU2 = {8.14143e-06, 7.88328e-09};
  e.meanV2 = {8.1242e-06, 7.8252e-09};
  summary.diffusion = e;
  summary.seed = 18446744073709551615u;
  EXPECT_EQ(FormatSummary(summary, ','),
            plain +
                "diffusion_x         2.78085e-11           1.23556e-13\n"
                "diffusion_y         -                     -\n"
                "u_square            8.14143e-06           7.88328e-09\n"
                "v_square            8.1242e-06            7.8252e-09\n"
                "seed                18446744073709551615\n");
  summary.diffusion.reset();
  EXPECT_EQ(FormatSummary(summary, ','), plain + "seed                18446744073709551615\n");
}

TEST(BatchStudyTest, FileErrorsNameTheFileAndLeaveNoEmptyPicture) {
  TempDir dir;
  // A fates file that cannot be created stops before the run.
  const Outcome fates = Batch({"--fates", "missing/fates.csv", "--out", dir.Path()});
  EXPECT_EQ(fates.status, 1);
  EXPECT_EQ(fates.err, dir.File("missing/fates.csv") + ": File not found.\n");
  EXPECT_FALSE(dir.Exists("Output.plt"));

  // A run that fails leaves the fates of the particles that ended, and no picture.
  const Outcome failed = Batch({"--forces", "saffman", "--velocity", "-1", "--fates", "f.csv",
                                "--png", "p", "--out", dir.Path()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Invalid floating point operation.\n");
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(dir.Read("f.csv"), "particle,fate,steps,t_end,x_end,y_end,y_max,y_min\r\n");
  EXPECT_FALSE(dir.Exists("p-main.png"));
  EXPECT_FALSE(dir.Exists("p-gap.png"));
}

TEST(BatchStudyTest, BrownianVelocityVarianceIsTheSchemesStationaryValue) {
  // Drag and Brownian excitation only, gas at rest: each velocity component follows
  // u' = (1 - h) u + noise with h = dt / tau = 0.1, whose stationary variance is
  // kT/m × 2 / (2 - h), not kT/m: the scheme's own equipartition.
  TempDir dir;
  const Outcome o = Batch({"--forces", "drag,brownian", "--velocity", "0", "--particles", "2",
                           "--seed", "2024", "--fates", "fates.csv", "--out", dir.Path()});
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(SummaryValue(o.out, "time_limit"), "2          1          0");

  const double d = 1e-6, rho = 1000;
  const double dt = TimeStep(d, rho);
  const double kT = 8.0868e-21 / 2;  // J
  const double mass = M_PI * rho * d * d * d / 6;
  const double h = 0.1;
  const double expected = kT / mass * 2 / (2 - h);

  // Velocities from consecutive written positions of the same particle.
  const std::string output = dir.Read("Output.plt");
  const std::size_t lines = output.size() / 48;
  ASSERT_EQ(lines, 2u * 100001);
  double sumU2 = 0, sumV2 = 0;
  long samples = 0;
  double xPrev = 0, yPrev = 0;
  for (std::size_t k = 0; k < lines; ++k) {
    const double x = std::strtod(output.c_str() + 48 * k, nullptr);
    const double y = std::strtod(output.c_str() + 48 * k + 23, nullptr);
    if (k % 100001 != 0) {
      const double u = (x - xPrev) / dt, v = (y - yPrev) / dt;
      sumU2 += u * u;
      sumV2 += v * v;
      ++samples;
    }
    xPrev = x;
    yPrev = y;
  }
  EXPECT_NEAR(sumU2 / samples / expected, 1, 0.05);
  EXPECT_NEAR(sumV2 / samples / expected, 1, 0.05);
}

}  // namespace
}  // namespace velmora
