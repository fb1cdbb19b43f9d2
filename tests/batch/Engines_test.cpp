// The exact and the fast engine through the runner on the same inputs, with enough
// particles for tight errors: their fates agree, and each meets the model's closed forms
// for diffusion, equipartition and settling. Every statistical comparison allows 4
// standard errors and prints its z-score. A program of its own: `ctest -R engines`.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/Constants.h"
#include "model/FloatingPoint.h"
#include "model/Particle.h"
#include "support/BatchRun.h"
#include "support/SettlingCases.h"
#include "support/TempDir.h"
#include "text/FieldConversion.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::SummaryValue;
using testing::TempDir;

constexpr const char* kEngines[] = {"exact", "fast"};

struct Row {
  std::string fate;
  long steps;
  double tEnd, yEnd;
};

struct EngineRun {
  std::string summary;
  std::vector<Row> rows;
};

double Number(const std::string& text) {
  double value = std::nan("");
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

// One seeded run on every core, with its fates rows.
EngineRun RunEngine(const char* engine, std::vector<std::string> args) {
  TempDir dir;
  args.insert(args.end(), {"--engine", engine, "--no-trajectories", "--jobs", "0", "--fates",
                           "fates.csv", "--out", dir.Path()});
  const auto o = Batch(args);
  EXPECT_EQ(o.status, 0) << o.err;
  EngineRun run{o.out, {}};
  std::istringstream lines(dir.Read("fates.csv"));
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line.substr(0, line.size() - 1));  // less the CR
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    run.rows.push_back({cells.at(1), std::stol(cells.at(2)), Number(cells.at(3)),
                        Number(cells.at(5))});
  }
  return run;
}

// Checks |a - b| <= 4 combined standard errors and prints the z-score; equal values are
// required where neither has an error.
void ExpectAgree(const std::string& what, double a, double seA, double b, double seB) {
  const double combined = std::sqrt(seA * seA + seB * seB);
  if (combined == 0) {
    EXPECT_EQ(a, b) << what;
    std::printf("  %-44s exact agreement (%g)\n", what.c_str(), a);
    return;
  }
  const double z = (a - b) / combined;
  std::printf("  %-44s z = %+.2f\n", what.c_str(), z);
  EXPECT_LE(std::fabs(z), 4) << what << ": " << a << " ± " << seA << " against " << b << " ± "
                             << seB;
}

// "value   standard error" of a summary line.
void Estimate(const std::string& summary, const char* name, double& value, double& se) {
  std::istringstream columns(SummaryValue(summary, name));
  std::string v, e;
  columns >> v >> e;
  value = Number(v);
  se = Number(e);
}

// Mixed fates: released a micrometre above the lower plate into a fast shear.
TEST(EnginesTest, FateFractionsAndMeanStepsOfEachFateAgree) {
  constexpr int kParticles = 400;
  const std::vector<std::string> inputs = {"--init-position", "0.0001", "--velocity", "5",
                                           "--diameter", "0.5", "--particles", "400",
                                           "--seed", "1"};
  std::map<std::string, std::vector<long>> steps[2];
  for (int e = 0; e < 2; ++e) {
    const EngineRun run = RunEngine(kEngines[e], inputs);
    ASSERT_EQ(run.rows.size(), std::size_t{kParticles});
    for (const Row& row : run.rows) steps[e][row.fate].push_back(row.steps);
  }
  int fatesSeen = 0;
  for (const char* fate : {"lower_plate", "upper_plate", "time_limit", "x_limit"}) {
    const std::vector<long>& exact = steps[0][fate];
    const std::vector<long>& fast = steps[1][fate];
    fatesSeen += !exact.empty();
    const double p = double(exact.size()) / kParticles, q = double(fast.size()) / kParticles;
    ExpectAgree(std::string(fate) + " fraction, exact vs fast", p, std::sqrt(p * (1 - p) / kParticles), q,
                std::sqrt(q * (1 - q) / kParticles));
    if (exact.size() < 2 || fast.size() < 2) continue;
    double mean[2], se[2];
    for (int e = 0; e < 2; ++e) {
      const std::vector<long>& s = e == 0 ? exact : fast;
      double sum = 0, squares = 0;
      for (long n : s) sum += n;
      mean[e] = sum / s.size();
      for (long n : s) squares += (n - mean[e]) * (n - mean[e]);
      se[e] = std::sqrt(squares / (s.size() - 1) / s.size());
    }
    ExpectAgree(std::string(fate) + " mean steps, exact vs fast", mean[0], se[0], mean[1], se[1]);
  }
  EXPECT_GE(fatesSeen, 3);  // the case is worth its name
}

// Drag and Brownian motion with the plate at rest: D in x and y from Stokes-Einstein-
// Cunningham, kT·Cc/(3·pi·mu·d), and the mean square velocities of the scheme's
// equipartition, kT/m·2/(2 - h), with the model's constants: kT = 8.0868e-21 J / 2 and
// mu = 3.258e-4 kg/(m·s) / 18.
TEST(EnginesTest, DiffusionAndEquipartitionMeetTheModelOnBothEngines) {
  const double kT = static_cast<double>(kBrownianEnergy) / 2;
  const double mu = static_cast<double>(kRelaxationDivisor) / 18;
  constexpr double kDensity = 1000;
  // The dynamics are linear: one seed would give both diameters the same sample in units of
  // its spread, so each has its own.
  const struct {
    const char* diameter;
    const char* seed;
  } cases[] = {{"0.05", "1"}, {"1.0", "2"}};
  for (const auto& [diameter, seed] : cases) {
    ClearFloatingPointErrors();
    const double d = Store(ParseRealField(diameter, '.') * kMetresPerMicron);
    const double expectedD = kT * Cc(d) / (3 * M_PI * mu * d);
    const double mass = M_PI * kDensity * d * d * d / 6;
    const double h = TimeStep(d, kDensity) / RelaxationTime(d, kDensity);
    const double expectedSquare = kT / mass * 2 / (2 - h);
    for (const char* engine : kEngines) {
      SCOPED_TRACE(std::string(engine) + ", " + diameter + " µm");
      // 40 particles of 100001 steps: some 20000 windows, D to about 1 %.
      const EngineRun run = RunEngine(engine, {"--forces", "drag,brownian", "--velocity", "0",
                                               "--diameter", diameter, "--particles", "40",
                                               "--seed", seed});
      const struct {
        const char* line;
        double expected;
      } checks[] = {{"diffusion_x", expectedD}, {"diffusion_y", expectedD},
                    {"u_square", expectedSquare}, {"v_square", expectedSquare}};
      for (const auto& c : checks) {
        double value, se;
        Estimate(run.summary, c.line, value, se);
        EXPECT_LT(se, 0.02 * c.expected) << c.line;  // the windows' error, not the ends'
        ExpectAgree(std::string(engine) + ", " + diameter + " um, " + c.line + " vs model", value,
                    se, c.expected, 0);
      }
    }
  }
}

// Drag and gravity, no noise: the velocity relaxes as v[n] = -tau·g·(1 - rho^n), rho = 1 - h,
// so after n steps (t = n·dt) the fall is tau·g·(t - tau·rho·(1 - rho^n)), and the settling
// velocity from it is tau·g. Each particle is released just high enough to settle until its
// time limit, so that the rounding of its height stays far below its fall.
TEST(EnginesTest, SettlingVelocityIsTauTimesGravityOnBothEngines) {
  for (const auto& c : testing::kSettlingCases) {
    ClearFloatingPointErrors();
    const double d = Store(ParseRealField(c.diameter, '.') * kMetresPerMicron);
    const double tau = RelaxationTime(d, 1000);
    const double rho = 1 - TimeStep(d, 1000) / tau;
    const double y0 = Store(ParseRealField(c.ratio, '.') * kGapHeight);
    const double expected = tau * static_cast<double>(kGravity);
    for (const char* engine : kEngines) {
      SCOPED_TRACE(std::string(engine) + ", " + c.diameter + " µm");
      const EngineRun run = RunEngine(engine, {"--forces", "drag,gravity", "--velocity", "0",
                                               "--diameter", c.diameter, "--init-position",
                                               c.ratio, "--particles", "1"});
      ASSERT_EQ(run.rows.size(), 1u);
      const Row& r = run.rows[0];
      EXPECT_EQ(r.fate, "time_limit");
      const double velocity = (y0 - r.yEnd) / (r.tEnd - tau * rho * (1 - std::pow(rho, r.steps)));
      EXPECT_NEAR(velocity / expected, 1, 1e-9);
    }
  }
}

}  // namespace
}  // namespace velmora
