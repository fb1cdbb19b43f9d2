#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "model/Constants.h"
#include "model/DiffusionStatistics.h"
#include "model/FastEngine.h"
#include "model/Particle.h"

namespace velmora {
namespace {

// The run's numbers for 1 µm at 1000 kg/m^3: h = dt/tau = 0.1 to the last bits.
constexpr double kTau = 3.5798647e-6;
constexpr double kDt = kTau / 10;

TEST(DiffusionStatisticsTest, EffectiveLagTimeIsTheSchemesMeanSquareDisplacement) {
  // Directly from the velocity's autocovariance sigma²·rho^|i-j|: over L steps,
  // MSD = dt²·sigma²·sum_ij rho^|i-j| with sigma² = 2D/(tau·(2 - h)), so the bracket is
  // dt²/(tau·(2 - h))·sum_ij rho^|i-j|.
  const double h = kDt / kTau, rho = 1 - h;
  for (const int lag : {1, 2, 10, 200, 1000}) {
    SCOPED_TRACE(lag);
    double sum = lag;  // i = j
    for (int k = 1; k < lag; ++k) sum += 2.0 * (lag - k) * std::pow(rho, k);
    const double expected = kDt * kDt / (kTau * (2 - h)) * sum;
    EXPECT_NEAR(EffectiveLagTime(kDt, kTau, lag), expected, 1e-12 * expected);
  }
  // 20 tau less 0.947 tau: the 4.7 % that dividing by 2t would lose.
  EXPECT_NEAR(EffectiveLagTime(kDt, kTau) / kTau, 20 - 1.8 / 1.9, 1e-9);
}

// Uniform motion: every complete window after the burn-in counts, the one that a
// particle's last step closes included, and a cut-short one does not.
TEST(DiffusionStatisticsTest, WindowsStartAfterTheBurnInAndEndOnAFullLag) {
  const struct {
    int steps;
    double windows;
  } cases[] = {{99, 0}, {100, 0}, {299, 0}, {300, 1}, {301, 1}, {500, 2}, {100001, 499}};
  constexpr double kU = 0.25, kV = -0.5;  // m/s
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    DiffusionTracker tracker;
    tracker.Release(0, 0.005);
    for (int n = 1; n <= c.steps; ++n) {
      tracker.AfterStep(n * kU * kDt, 0.005 + n * kV * kDt, kU, kV);
    }
    const DiffusionSample& s = tracker.Sample();
    EXPECT_EQ(s.windows, c.windows);
    if (c.windows < 2) continue;
    const DiffusionEstimates e = EstimateDiffusion(s, kDt, kTau);
    EXPECT_NEAR(e.driftX.value, kU, 1e-9);
    EXPECT_NEAR(e.driftY.value, kV, 1e-9);
    EXPECT_LT(std::fabs(e.dX.value), 1e-15);  // m²/s; Brownian 1 µm spheres: 2.8e-11
    EXPECT_DOUBLE_EQ(e.meanU2.value, kU * kU);
    EXPECT_DOUBLE_EQ(e.meanV2.value, kV * kV);
  }
  EXPECT_TRUE(std::isnan(EstimateDiffusion(DiffusionSample(), kDt, kTau).dX.value));
}

// Gaussian increments about a drift far larger than their spread: the drift is taken out,
// and the standard errors are those of a variance and of a mean of n samples.
TEST(DiffusionStatisticsTest, EstimatesAndErrorsFromSyntheticWindows) {
  std::mt19937_64 random(42);
  std::normal_distribution<double> normal;
  constexpr int kWindows = 20000;
  constexpr double kSpread = 6e-8, kDrift = 4e-7;  // m per window
  constexpr double kMeanU2 = 8e-6, kSpreadU2 = 1e-6;  // m²/s², of the window means
  DiffusionSample s;
  for (int k = 0; k < kWindows; ++k) {
    const double dy = kDrift + kSpread * normal(random);
    s.windows += 1;
    s.y.s1 += dy;
    s.y.s2 += dy * dy;
    s.y.s3 += dy * dy * dy;
    s.y.s4 += dy * dy * dy * dy;
    const double w = kMeanU2 + kSpreadU2 * normal(random);
    s.u2 += w;
    s.u2Squared += w * w;
  }
  const DiffusionEstimates e = EstimateDiffusion(s, kDt, kTau);
  const double twoT = 2 * EffectiveLagTime(kDt, kTau);
  const double expectedD = kSpread * kSpread / twoT;
  const double expectedSE = expectedD * std::sqrt(2.0 / kWindows);
  EXPECT_NEAR(e.dY.value, expectedD, 4 * expectedSE);
  EXPECT_NEAR(e.dY.standardError, expectedSE, 0.05 * expectedSE);
  EXPECT_NEAR(e.driftY.value, kDrift / (kDiffusionLagSteps * kDt), 4 * e.driftY.standardError);
  EXPECT_NEAR(e.driftY.standardError, kSpread / std::sqrt(kWindows) / (kDiffusionLagSteps * kDt),
              0.02 * e.driftY.standardError);
  EXPECT_NEAR(e.meanU2.value, kMeanU2, 4 * e.meanU2.standardError);
  EXPECT_NEAR(e.meanU2.standardError, kSpreadU2 / std::sqrt(kWindows),
              0.02 * e.meanU2.standardError);
}

// The fast engine's vector windows are DiffusionTracker's: fed the same noiseless settling
// path, step by step in the same double arithmetic, the tracker gives the same sums.
TEST(DiffusionStatisticsTest, FastEngineWindowsAreTheTrackers) {
  FastRunInputs inputs;
  inputs.plateVelocity = 0;
  inputs.forces = {true, false, true, false, false};  // drag and gravity
  const FastEngine engine(inputs);
  const FastParticleResult r = engine.RunRange(1, 1).at(0);

  const double dt = engine.TimeStep();
  const double inverseTau = static_cast<double>(1.0L / engine.RelaxationTime());
  DiffusionTracker tracker;
  double y = engine.ReleaseHeight(), v = 0;
  tracker.Release(0, y);
  for (std::int64_t n = 0; n < r.steps; ++n) {
    const double aY = -v * inverseTau - static_cast<double>(kGravity);
    v = aY * dt + v;
    y = v * dt + y;
    tracker.AfterStep(0, y, 0, v);
  }
  EXPECT_EQ(y, r.yEnd);
  const DiffusionSample& s = tracker.Sample();
  EXPECT_EQ(s.windows, r.diffusion.windows);
  const double mine[] = {s.y.s1, s.y.s2, s.y.s3, s.y.s4, s.v2, s.v2Squared};
  const double engines[] = {r.diffusion.y.s1, r.diffusion.y.s2, r.diffusion.y.s3,
                            r.diffusion.y.s4, r.diffusion.v2, r.diffusion.v2Squared};
  for (std::size_t k = 0; k < std::size(mine); ++k) EXPECT_EQ(mine[k], engines[k]) << k;
}

}  // namespace
}  // namespace velmora
