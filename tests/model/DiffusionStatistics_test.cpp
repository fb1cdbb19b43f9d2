#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "model/Constants.h"
#include "model/DiffusionStatistics.h"
#include "model/FastEngine.h"
#include "model/ForceModel.h"
#include "model/Particle.h"
#include "model/RandomGenerator.h"
#include "model/SemiImplicitEuler.h"
#include "model/TrajectoryRun.h"
#include "output/TrajectoryFiles.h"
#include "support/FakeHost.h"
#include "text/FieldConversion.h"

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

// Every field of a sample, for comparisons to the bit.
constexpr const char* kFieldNames[] = {"windows", "x.s1", "x.s2", "x.s3", "x.s4",
                                       "y.s1",    "y.s2", "y.s3", "y.s4", "u2",
                                       "u2Squared", "v2", "v2Squared"};

std::array<double, 13> Fields(const DiffusionSample& s) {
  return {s.windows, s.x.s1, s.x.s2, s.x.s3, s.x.s4, s.y.s1, s.y.s2,
          s.y.s3,    s.y.s4, s.u2,   s.u2Squared,    s.v2,   s.v2Squared};
}

void ExpectSameSample(const DiffusionSample& got, const DiffusionSample& expected) {
  const std::array<double, 13> a = Fields(got), b = Fields(expected);
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_TRUE(std::memcmp(&a[k], &b[k], sizeof a[k]) == 0)
        << kFieldNames[k] << ": " << a[k] << " vs " << b[k];
  }
}

// A scripted path in units that keep every sum exact: positions in q = 2^-30 m, velocities
// in w = 2^-10 m/s. Each stretch moves uniformly by (dx, dy) q a step, at velocities of
// sizes u and v w whose signs alternate from step to step; the squares are powers of two,
// so that a window's mean square (its sum times 1/200) is exact too.
constexpr double kQ = 0x1p-30, kW = 0x1p-10;

struct Stretch {
  int steps;
  double dx, dy, u, v;
};

// The burn-in moves fast in x and y, so that a window that took it in would show.
constexpr Stretch kBurnIn = {kDiffusionBurnInSteps, 5, -7, 8, 8};
// Windows that move differently in x and y, with different speeds in u and v.
constexpr Stretch kWindows[] = {{kDiffusionLagSteps, 1, -3, 1, 0.5},
                                {kDiffusionLagSteps, 2, 0, 2, 0.5},
                                {kDiffusionLagSteps, 6, -3, 0.5, 4},
                                {kDiffusionLagSteps, -4, 1, 4, 2},
                                {kDiffusionLagSteps, 3, 2, 0.25, 1}};

// The burn-in, windows first to last - 1 of kWindows, and a window cut short after `extra`
// steps by the particle's end.
std::vector<Stretch> Path(const Stretch& burnIn, int first, int last, int extra = 0) {
  std::vector<Stretch> path = {burnIn};
  path.insert(path.end(), kWindows + first, kWindows + last);
  if (extra > 0) path.push_back({extra, 7, 9, 2, 2});
  return path;
}

// Releases the tracker at (x0, y0) q and feeds it the path.
void Feed(DiffusionTracker& tracker, double x0, double y0, const std::vector<Stretch>& path) {
  double x = x0 * kQ, y = y0 * kQ;
  tracker.Release(x, y);
  double sign = 1;
  for (const Stretch& s : path) {
    for (int n = 0; n < s.steps; ++n) {
      x += s.dx * kQ;
      y += s.dy * kQ;
      tracker.AfterStep(x, y, sign * s.u * kW, -sign * s.v * kW);
      sign = -sign;
    }
  }
}

// Three windows that end on the particle's last step, worked by hand: x and y each from
// their own increments, the variances with n/(n - 1), the errors from the fourth moments,
// the velocities' block means with their spread.
TEST(DiffusionStatisticsTest, EachAxisFromItsOwnWindowsWorkedByHand) {
  DiffusionTracker tracker;
  Feed(tracker, 3, 1000, Path(kBurnIn, 0, 3));
  const DiffusionSample& s = tracker.Sample();
  // Increments dx = 200, 400, 1200 q and dy = -600, 0, -600 q; window means u² = 1, 4,
  // 1/4 w² and v² = 1/4, 1/4, 16 w².
  const double q2 = kQ * kQ, q3 = q2 * kQ, q4 = q2 * q2, w2 = kW * kW, w4 = w2 * w2;
  DiffusionSample expected;
  expected.windows = 3;
  expected.x = {1800 * kQ, 1640000 * q2, 1.8e9 * q3, 2.1008e12 * q4};
  expected.y = {-1200 * kQ, 720000 * q2, -4.32e8 * q3, 2.592e11 * q4};
  expected.u2 = 5.25 * w2;
  expected.u2Squared = 17.0625 * w4;
  expected.v2 = 16.5 * w2;
  expected.v2Squared = 256.125 * w4;
  ExpectSameSample(s, expected);

  const DiffusionEstimates e = EstimateDiffusion(s, kDt, kTau);
  const double twoT = 2 * EffectiveLagTime(kDt, kTau);
  const double window = kDiffusionLagSteps * kDt;
  const struct {
    const char* name;
    Estimate got;
    double value, standardError;
  } cases[] = {
      // Deviations from the means 600 and -400 q: -400, -200, 600 and -200, 400, -200.
      {"dX", e.dX, 560000.0 / 2 * q2 / twoT, std::sqrt(1.568e11 / 27) * q2 / twoT},
      {"dY", e.dY, 240000.0 / 2 * q2 / twoT, std::sqrt(3.2e9 / 3) * q2 / twoT},
      {"driftX", e.driftX, 600 * kQ / window, std::sqrt(280000.0 / 3) * kQ / window},
      {"driftY", e.driftY, -400 * kQ / window, std::sqrt(120000.0 / 3) * kQ / window},
      {"meanU2", e.meanU2, 1.75 * w2, std::sqrt(7.875 / 2 / 3) * w2},
      {"meanV2", e.meanV2, 5.5 * w2, std::sqrt(165.375 / 2 / 3) * w2},
  };
  EXPECT_EQ(e.windows, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.got.value, c.value, 1e-12 * std::fabs(c.value));
    EXPECT_NEAR(c.got.standardError, c.standardError, 1e-12 * c.standardError);
  }
}

// Fewer than two windows give no estimate, value and error alike (the summary's "-"); two
// give one, their variance with the factor n/(n - 1) = 2, but no error of D: the fourth
// moment of two increments is the square of the second, and the error would read 0. Three
// windows give every error.
TEST(DiffusionStatisticsTest, NoEstimateFromFewerThanTwoWindows) {
  for (int windows = 0; windows <= 3; ++windows) {
    SCOPED_TRACE(windows);
    DiffusionTracker tracker;
    Feed(tracker, 0, 0, Path(kBurnIn, 0, windows));
    const DiffusionEstimates e = EstimateDiffusion(tracker.Sample(), kDt, kTau);
    EXPECT_EQ(e.windows, windows);
    for (const Estimate& estimate : {e.dX, e.dY, e.driftX, e.driftY, e.meanU2, e.meanV2}) {
      EXPECT_EQ(std::isnan(estimate.value), windows < 2) << estimate.value;
    }
    for (const Estimate& estimate : {e.driftX, e.driftY, e.meanU2, e.meanV2}) {
      EXPECT_EQ(std::isnan(estimate.standardError), windows < 2) << estimate.standardError;
    }
    for (const Estimate& estimate : {e.dX, e.dY}) {
      EXPECT_EQ(std::isnan(estimate.standardError), windows < 3) << estimate.standardError;
    }
    if (windows != 2) continue;
    // dx = 200, 400 q: (100² + 100²)/(2 - 1).
    const double expected = 20000 * kQ * kQ / (2 * EffectiveLagTime(kDt, kTau));
    EXPECT_NEAR(e.dX.value, expected, 1e-12 * expected);
  }
}

// Samples combine by addition: two particles' samples, added, are the sample of all their
// windows fed to one tracker, every field; and a tracker released anew starts from nothing.
TEST(DiffusionStatisticsTest, AddedSamplesAreTheSampleOfAllTheirWindows) {
  DiffusionTracker whole;
  Feed(whole, 3, 1000, Path(kBurnIn, 0, 5));
  ASSERT_EQ(whole.Sample().windows, 5);

  DiffusionTracker tracker;
  Feed(tracker, 3, 1000, Path(kBurnIn, 0, 2, 150));
  DiffusionSample total = tracker.Sample();
  // Another release point and burn-in, and the last window 1 step short: it does not count.
  const std::vector<Stretch> second = Path({kDiffusionBurnInSteps, -9, 11, 16, 0.25}, 2, 5,
                                           kDiffusionLagSteps - 1);
  Feed(tracker, -50, 77, second);
  EXPECT_EQ(tracker.Sample().windows, 3);
  DiffusionTracker fresh;
  Feed(fresh, -50, 77, second);
  ExpectSameSample(tracker.Sample(), fresh.Sample());

  total += tracker.Sample();
  ExpectSameSample(total, whole.Sample());
  // += returns its left side, for chains.
  DiffusionSample chained;
  (chained += tracker.Sample()) += tracker.Sample();
  EXPECT_EQ(chained.windows, 6);
}

// The engines' windows are DiffusionTracker's: a tracker fed the same noiseless path step by
// step, in the engine's own arithmetic, gives the same sums, to the bit. With a moving plate
// the particle drifts along x with the gas and settles in y: each axis has its own
// increments, and u and v their own sizes. At 0.06068 m/s its 700th step reaches the x
// limit and closes its third window (100 + 3 × 200 steps): that window counts.
constexpr const char* kThreeWindowsVelocity = "0.06068";

TEST(DiffusionStatisticsTest, FastEngineWindowsAreTheTrackers) {
  const struct {
    const char* velocity;
    std::int64_t steps;  // 0: not pinned (the time limit's step is the time sum's)
    double windows;
  } cases[] = {{"0", 0, 499}, {kThreeWindowsVelocity, 700, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("velocity ") + c.velocity);
    FastRunInputs inputs;
    inputs.plateVelocity = ParseRealField(c.velocity, '.');
    inputs.forces = {Force::Drag, Force::Gravity};
    const FastEngine engine(inputs);
    const ParticleEnd r = engine.RunRange(1, 1).at(0);
    if (c.steps != 0) {
      ASSERT_EQ(r.steps, c.steps);
      EXPECT_EQ(r.fate, ParticleFate::XLimit);
    }
    std::vector<std::array<double, 2>> path;
    engine.Trace(1, [&](double x, double y) { path.push_back({x, y}); });
    ASSERT_EQ(path.size(), static_cast<std::size_t>(r.steps));

    // The vector step: the gas velocity is y times U/0.01, the drag (gas - particle)/tau.
    const double dt = engine.TimeStep();
    const double inverseTau = static_cast<double>(1.0L / engine.RelaxationTime());
    const double shearRate = static_cast<double>(inputs.plateVelocity / kGapHeight);
    DiffusionTracker tracker;
    double x = 0, y = engine.ReleaseHeight(), u = 0, v = 0;
    tracker.Release(x, y);
    for (std::int64_t n = 0; n < r.steps; ++n) {
      const double aX = (y * shearRate - u) * inverseTau;
      const double aY = -v * inverseTau - static_cast<double>(kGravity);
      u = aX * dt + u;
      v = aY * dt + v;
      x = u * dt + x;
      y = v * dt + y;
      ASSERT_TRUE(x == path[n][0] && y == path[n][1]) << "the engine's step " << n + 1;
      tracker.AfterStep(x, y, u, v);
    }
    EXPECT_EQ(tracker.Sample().windows, c.windows);
    ExpectSameSample(r.diffusion, tracker.Sample());
  }
}

// Views that keep every position drawn.
class PathViews : public testing::RecordingViews {
 public:
  std::vector<std::array<double, 2>> path;
  void DrawStep(double xPrev, double yPrev, double x, double y) override {
    RecordingViews::DrawStep(xPrev, yPrev, x, y);
    path.push_back({x, y});
  }
};

// The exact engine's particle: its sample is that of a tracker fed its steps, the one that
// ends it included. The path is followed with the model's own step (forces, kick, drift) and
// the same generator, and checked against the positions the run drew.
TEST(DiffusionStatisticsTest, ExactEngineWindowsAreTheTrackers) {
  const struct {
    std::uint64_t seed;
    bool brownian;
  } cases[] = {{0, false}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.brownian ? "brownian" : "noiseless");
    testing::FakeHost host;
    host.texts[Field::Velocity] = kThreeWindowsVelocity;
    if (c.brownian) {
      host.OnlyForces({Force::Drag, Force::Brownian, Force::Gravity});
    } else {
      host.OnlyForces({Force::Drag, Force::Gravity});
    }
    PathViews views;
    ParticleLines store;
    RandomGenerator random = RandomGenerator::ForSeed(c.seed);
    const RunValues run = SetUpRun(host, views, store);
    const ParticleEnd end = TraceParticle(host, views, store, random, run, 1);
    if (!c.brownian) {
      ASSERT_EQ(end.steps, 700);
      EXPECT_EQ(end.fate, ParticleFate::XLimit);
    }
    ASSERT_EQ(views.path.size(), static_cast<std::size_t>(end.steps));
    ASSERT_GE(end.diffusion.windows, 2);

    RandomGenerator same = RandomGenerator::ForSeed(c.seed);
    same.StartParticle(1);
    ParticleState s;
    s.y = run.y0;
    DiffusionTracker tracker;
    tracker.Release(s.x, s.y);
    for (long n = 0; n < end.steps; ++n) {
      double aX, aY;
      CalculateForces(host, same, s.x, s.y, s.xPrev, s.yPrev, s.u, s.v, s.uPrev, s.vPrev,
                      run.dt, aX, aY);
      Kick(s, aX, aY, run.dt);
      Drift(s, run.dt);
      ASSERT_TRUE(s.x == views.path[n][0] && s.y == views.path[n][1]) << "step " << n + 1;
      tracker.AfterStep(s.x, s.y, s.u, s.v);
    }
    if (!c.brownian) {
      EXPECT_EQ(tracker.Sample().windows, 3);
    }
    ExpectSameSample(end.diffusion, tracker.Sample());
  }
}

}  // namespace
}  // namespace velmora
