// The fast engine against the exact one and against closed forms: the same ends where the
// model has no noise, the same errors, results independent of how particles are batched
// and split, and the statistics of Brownian motion that the model implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Constants.h"
#include "model/Errors.h"
#include "model/FastEngine.h"
#include "model/Philox.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "support/ExtremeInputs.h"
#include "support/FakeHost.h"
#include "support/SettlingCases.h"
#include "text/FieldConversion.h"

namespace velmora {
namespace {

using testing::FakeHost;
using testing::RecordingViews;

// A store that keeps nothing: the exact run's ends come through its observer.
class NoStore : public TrajectoryStore, public TrajectoryReadBack {
 public:
  void CreateTrajectoryFiles() override {}
  void WriteZoneLine() override {}
  void WriteStepLine(double, double) override {}
  void CloseTrajectoryFiles() override {}
  TrajectoryReadBack& OpenOutputForReading() override { return *this; }
  void CloseOutput() override {}
  void Abandon() noexcept override {}
  bool EndOfOutput() override { return true; }
  void ReadStepPair(double&, double&) override {}
};

class LastEnd : public RunObserver {
 public:
  ParticleEnd end;
  void ParticleEnded(int i, const ParticleEnd& particle) override {
    end.particle = i;
    end.fate = particle.fate;
    end.steps = particle.steps;
    end.t = particle.t;
    end.x = particle.x;
    end.y = particle.y;
    end.yMax = particle.yMax;
    end.yMin = particle.yMin;
  }
  void RunEnded(double, double, double) override {}
};

// Field texts and switches (a bit set in Force order, as in ExtremeInputs.h).
struct Inputs {
  const char* ratio;
  const char* velocity;
  const char* diameter;
  const char* density;
  unsigned forces;
};

std::string Describe(const Inputs& in) {
  return std::string("ratio ") + in.ratio + ", velocity " + in.velocity + ", diameter " +
         in.diameter + ", density " + in.density + ", switches " + std::to_string(in.forces);
}

FastRunInputs FastInputs(const Inputs& in, std::uint64_t seed = 1) {
  FastRunInputs fast;
  fast.releaseRatio = ParseRealField(in.ratio, '.');
  fast.plateVelocity = ParseRealField(in.velocity, '.');
  fast.diameter = ParseRealField(in.diameter, '.');
  fast.density = ParseRealField(in.density, '.');
  const auto on = [&](Force f) { return ((in.forces >> static_cast<int>(f)) & 1) != 0; };
  for (Force f : {Force::Drag, Force::Brownian, Force::Gravity, Force::Saffman,
                  Force::VirtualMass})
    fast.forces.Set(f, on(f));
  fast.seed = seed;
  return fast;
}

// One particle through the exact engine; its y_max and y_min are then the particle's own.
ParticleEnd RunExact(const Inputs& in, std::string* error = nullptr) {
  FakeHost host;
  host.texts = {{Field::InitPosition, in.ratio},   {Field::Velocity, in.velocity},
                {Field::DiameterEdit, in.diameter}, {Field::DensityEdit, in.density},
                {Field::NumParticle, "1"}};
  for (int f = 0; f < 5; ++f) host.forces[f] = (in.forces >> f) & 1;
  RecordingViews views;
  NoStore store;
  LastEnd observer;
  try {
    RandomGenerator random;
    Execute(host, views, store, random, &observer);
  } catch (const Error& e) {
    if (!error) throw;
    *error = e.what();
  }
  return observer.end;
}

ParticleEnd RunFastOne(const Inputs& in, std::string* error = nullptr) {
  ParticleEnd result;
  try {
    result = FastEngine(FastInputs(in)).RunRange(1, 1).at(0);
  } catch (const Error& e) {
    if (!error) throw;
    *error = e.what();
  }
  return result;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every field, the diffusion sample included, to the bit.
void ExpectIdentical(const ParticleEnd& a, const ParticleEnd& b) {
  SCOPED_TRACE("particle " + std::to_string(a.particle));
  EXPECT_EQ(a.particle, b.particle);
  EXPECT_EQ(a.fate, b.fate);
  EXPECT_EQ(a.steps, b.steps);
  const DiffusionSample &p = a.diffusion, &q = b.diffusion;
  const double left[] = {a.t, a.x, a.y, a.yMax, a.yMin, p.windows, p.x.s1, p.x.s2,
                         p.x.s3, p.x.s4, p.y.s1, p.y.s2, p.y.s3, p.y.s4, p.u2, p.u2Squared,
                         p.v2, p.v2Squared};
  const double right[] = {b.t, b.x, b.y, b.yMax, b.yMin, q.windows, q.x.s1, q.x.s2,
                          q.x.s3, q.x.s4, q.y.s1, q.y.s2, q.y.s3, q.y.s4, q.u2, q.u2Squared,
                          q.v2, q.v2Squared};
  for (std::size_t k = 0; k < std::size(left); ++k) {
    EXPECT_TRUE(SameBits(left[k], right[k]))
        << "field " << k << ": " << left[k] << " vs " << right[k];
  }
}

// A case of mixed fates: released a micrometre above the lower plate in a fast
// shear, some particles deposit, some reach the x limit, some run out of time.
constexpr Inputs kMixedFates = {"0.0001", "5", "0.5", "1000", testing::kInitial};

// ---------------------------------------------------------------------------------------
// The same model.

// Without Brownian excitation both engines follow one deterministic path; double against
// 80-bit arithmetic leaves only rounding between them.
TEST(FastEngineTest, EndsAsTheExactEngineWhereTheModelHasNoNoise) {
  constexpr unsigned kDrag = testing::kDrag, kGravity = testing::kGravity,
                     kSaffman = testing::kSaffman, kVirtualMass = testing::kVirtualMass;
  const Inputs cases[] = {
      {"0.5", "0.5", "1.0", "1000", kDrag},                     // 93 steps to the x limit
      {"0.5", "0", "1.0", "1000", kDrag | kGravity},            // settling until the time limit
      {"0.5", "0.5", "1.0", "1000", kGravity},                  // free fall to the lower plate
      {"0.0001", "5", "0.5", "1000", kDrag | kGravity},         // time limit after 100000 steps
      {"0.0001", "5", "0.5", "1000", kDrag | kGravity | kSaffman},
      {"0.9999999", "5", "1.0", "1000", kDrag | kSaffman},      // lifted to the upper plate
      {"0.0001", "5", "0.5", "2", kDrag | kGravity | kSaffman | kVirtualMass},
      {"0.5", "0.5", "1.0", "1", kGravity | kVirtualMass},
  };
  for (const Inputs& in : cases) {
    SCOPED_TRACE(Describe(in));
    const ParticleEnd exact = RunExact(in);
    const ParticleEnd fast = RunFastOne(in);
    EXPECT_EQ(FateName(fast.fate), std::string(FateName(exact.fate)));
    EXPECT_EQ(fast.steps, exact.steps);
    EXPECT_NEAR(fast.t, exact.t, 1e-12 * exact.t);
    // Positions to a billionth of the traced stretch.
    const double tolerance = 1e-9 * 7.5e-6;
    EXPECT_NEAR(fast.x, exact.x, tolerance + 1e-12 * std::fabs(exact.x));
    EXPECT_NEAR(fast.y, exact.y, tolerance);
    EXPECT_NEAR(fast.yMax, exact.yMax, tolerance);
    EXPECT_NEAR(fast.yMin, exact.yMin, tolerance);
  }
}

// The time limit of 100000·dt allows 100000 or 100001 steps, as the rounding of the sums of
// dt falls. The exact run rounds each extended sum to double, which for a few time steps in a
// thousand parts from a double sum in the last bit at some step, and for about one in two
// thousand moves the limit: for these two densities a double sum would allow one step more
// and one step less.
TEST(FastEngineTest, RunsOutOfTimeAtTheExactEnginesStepAndTime) {
  const struct {
    const char* density;
    std::int64_t steps;
  } cases[] = {{"1623.880359348", 100000}, {"1022.223478706", 100001}};
  for (const auto& c : cases) {
    const Inputs in = {"0.5", "0.5", "1", c.density, 0};
    SCOPED_TRACE(Describe(in));
    const ParticleEnd exact = RunExact(in);
    const ParticleEnd fast = RunFastOne(in);
    EXPECT_EQ(exact.fate, ParticleFate::TimeLimit);
    EXPECT_EQ(exact.steps, c.steps);
    EXPECT_EQ(fast.fate, ParticleFate::TimeLimit);
    EXPECT_EQ(fast.steps, c.steps);
    EXPECT_TRUE(SameBits(fast.t, exact.t)) << fast.t << " vs " << exact.t;
  }
}

// Particles are numbered from 1: a range or a trace that asks for particle 0 or below is
// refused before anything runs, whether or not the particles would take a step.
TEST(FastEngineTest, RefusesParticleZero) {
  const Inputs steps = {"0.5", "0.5", "1.0", "1000", testing::kInitial};
  const Inputs none = {"0", "0.5", "1.0", "1000", testing::kInitial};
  for (const Inputs& in : {steps, none}) {
    SCOPED_TRACE(Describe(in));
    const FastEngine engine(FastInputs(in));
    for (const std::int64_t first : {std::int64_t{0}, std::int64_t{-1}}) {
      int delivered = 0;
      try {
        engine.Run(first, 2, [&](const ParticleEnd&) { ++delivered; });
        ADD_FAILURE() << "particle " << first << " was run";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "particles are counted from 1");
      }
      EXPECT_EQ(delivered, 0);
    }
    EXPECT_THROW(engine.RunRange(0, 0), std::invalid_argument);
    EXPECT_THROW(engine.Trace(0, [](double, double) {}), std::invalid_argument);
    EXPECT_EQ(engine.RunRange(1, 1).size(), 1u);
  }
}

// The exact engine's extreme inputs: the fast engine fails with the same message where
// the exact one does, and otherwise takes the same number of steps.
TEST(FastEngineTest, ExtremeInputsEndOrFailAsInTheExactEngine) {
  for (const testing::ExtremeCase& c : testing::kExtremeCases) {
    if (std::string(c.message) == testing::kProgress) continue;  // the runner's check of N
    const Inputs in = {c.ratio, c.velocity, c.diameter, c.density, c.forces};
    SCOPED_TRACE(Describe(in) + ", count " + c.count);
    std::string message;
    std::vector<ParticleEnd> results;
    try {
      results = FastEngine(FastInputs(in)).RunRange(1, ParseIntegerField(c.count));
    } catch (const Error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
    if (!message.empty()) continue;
    for (const ParticleEnd& r : results) {
      if (c.lines == testing::kSomeLines) {
        EXPECT_GT(r.steps, 0);
        EXPECT_LT(r.steps, testing::kStepLimit);
      } else {
        EXPECT_EQ(r.steps, c.lines);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Counter-based noise: nothing but the seed, the particle and the step decides a result.

TEST(FastEngineTest, ResultsDoNotDependOnBatchOrderWindowOrRange) {
  constexpr int kParticles = 60;
  const FastRunInputs inputs = FastInputs(kMixedFates, 20240611);
  const std::vector<ParticleEnd> reference = FastEngine(inputs).RunRange(1, kParticles);
  ASSERT_EQ(reference.size(), std::size_t{kParticles});
  int fates[4] = {};
  for (std::size_t k = 0; k < reference.size(); ++k) {
    EXPECT_EQ(reference[k].particle, static_cast<std::int64_t>(k) + 1);
    ++fates[static_cast<int>(reference[k].fate)];
  }
  // The case is worth its name: three of the four ends occur.
  EXPECT_GT(fates[static_cast<int>(ParticleFate::LowerPlate)], 0);
  EXPECT_GT(fates[static_cast<int>(ParticleFate::TimeLimit)], 0);
  EXPECT_GT(fates[static_cast<int>(ParticleFate::XLimit)], 0);

  struct Layout {
    int batchLanes, orderWindow;
    std::int64_t split;  // runs [1, split] and [split + 1, N]
  };
  // One vector; lanes left idle at the end; an order window that holds lanes back.
  const Layout layouts[] = {{8, 16384, kParticles}, {200, 16384, 37}, {64, 3, 1},
                            {24, 20, 59}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE("lanes " + std::to_string(layout.batchLanes) + ", window " +
                 std::to_string(layout.orderWindow) + ", split " + std::to_string(layout.split));
    FastEngineOptions options;
    options.batchLanes = layout.batchLanes;
    options.orderWindow = layout.orderWindow;
    const FastEngine engine(inputs, options);
    std::vector<ParticleEnd> results = engine.RunRange(1, layout.split);
    const std::vector<ParticleEnd> rest = engine.RunRange(layout.split + 1, kParticles);
    results.insert(results.end(), rest.begin(), rest.end());
    ASSERT_EQ(results.size(), reference.size());
    for (std::size_t k = 0; k < results.size(); ++k) ExpectIdentical(results[k], reference[k]);
  }
}

// The path that pictures are drawn from is the run's particle: one position per step, the
// last the particle's end, every height within its extremes, to the bit.
TEST(FastEngineTest, TraceFollowsTheParticleOfTheRun) {
  const FastEngine engine(FastInputs(kMixedFates, 20240611));
  for (const ParticleEnd& r : engine.RunRange(1, 8)) {
    SCOPED_TRACE("particle " + std::to_string(r.particle) + ", " + FateName(r.fate));
    std::int64_t steps = 0;
    double x = 0, y = engine.ReleaseHeight(), yMax = y, yMin = y;
    engine.Trace(r.particle, [&](double px, double py) {
      ++steps;
      x = px;
      y = py;
      yMax = std::max(yMax, py);
      yMin = std::min(yMin, py);
    });
    EXPECT_EQ(steps, r.steps);
    EXPECT_TRUE(SameBits(x, r.x) && SameBits(y, r.y)) << x << " " << y;
    EXPECT_TRUE(SameBits(yMax, r.yMax) && SameBits(yMin, r.yMin));
  }
  // A particle that ends at its release has no path.
  int calls = 0;
  FastEngine(FastInputs({"0", "5", "0.5", "1000", testing::kInitial}))
      .Trace(1, [&](double, double) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(FastEngineTest, BrownianPairsAreTheReferenceTransformOfTheKeyedPhiloxWords) {
  // Particles around 2^32 carry into the counter's second word.
  constexpr std::uint64_t kSeed = 0x0123456789ABCDEFu;
  constexpr std::uint64_t kFirst = (std::uint64_t{1} << 32) - 5;
  constexpr std::size_t kCount = 21;
  for (const std::uint32_t step : {1u, 2u, 100001u}) {
    double x[kCount], y[kCount];
    FastBrownianPairs(kSeed, kFirst, step, kCount, x, y);
    for (std::size_t k = 0; k < kCount; ++k) {
      const NormalPair ref = BoxMullerPair(PhiloxStepWords(kSeed, kFirst + k, step));
      SCOPED_TRACE("step " + std::to_string(step) + ", particle " + std::to_string(kFirst + k));
      // The engine's ln, sin and cos are within a few ulp of the C library's.
      EXPECT_NEAR(x[k], ref.x, 1e-14 * (1 + std::fabs(ref.x)));
      EXPECT_NEAR(y[k], ref.y, 1e-14 * (1 + std::fabs(ref.y)));
    }
  }
}

// The pairs a run draws (a block of steps ahead) are those of the mapping: step j of
// particle i moves it by the pair of (seed, i, j). With Brownian excitation alone, from rest,
// u after step 1 is A·dt·eta(1) and the change of u in step 2 is A·dt·eta(2), so the
// positions after the first three steps give the ratios of the pairs of steps 1 to 3.
TEST(FastEngineTest, EachStepMovesByThePairOfItsOwnStep) {
  FastRunInputs inputs;
  inputs.plateVelocity = 0;
  inputs.seed = 77;
  for (Force f : {Force::Drag, Force::Gravity, Force::Saffman, Force::VirtualMass})
    inputs.forces.Set(f, false);
  inputs.forces.Set(Force::Brownian, true);
  const FastEngine engine(inputs);
  for (const std::int64_t particle : {1, 9, 70}) {
    SCOPED_TRACE("particle " + std::to_string(particle));
    std::vector<double> x{0}, y{engine.ReleaseHeight()};
    engine.Trace(particle, [&](double px, double py) {
      if (x.size() < 4) {
        x.push_back(px);
        y.push_back(py);
      }
    });
    ASSERT_EQ(x.size(), 4u);
    double etaX[4], etaY[4];
    for (std::uint32_t step = 1; step <= 3; ++step)
      FastBrownianPairs(inputs.seed, static_cast<std::uint64_t>(particle), step, 1,
                        &etaX[step], &etaY[step]);
    // The velocity after step k is (position change of step k) / dt.
    const auto change = [&](const std::vector<double>& p, int k) {
      return (p[k] - p[k - 1]) - (p[k - 1] - p[k - 2]);
    };
    const double u1X = x[1] - x[0], u1Y = y[1] - y[0];
    EXPECT_NEAR(change(x, 2) / u1X, etaX[2] / etaX[1], 1e-6 * std::fabs(etaX[2] / etaX[1]));
    EXPECT_NEAR(change(x, 3) / u1X, etaX[3] / etaX[1], 1e-6 * std::fabs(etaX[3] / etaX[1]));
    EXPECT_NEAR(change(y, 2) / u1Y, etaY[2] / etaY[1], 1e-6 * std::fabs(etaY[2] / etaY[1]));
    EXPECT_NEAR(change(y, 3) / u1Y, etaY[3] / etaY[1], 1e-6 * std::fabs(etaY[3] / etaY[1]));
  }
}

// Each normal of the engine's Box–Muller, on every target, within 4 ulp of r of the pair
// formed in extended precision from the same u1 and u2: r = sqrt(-2 ln u1), eta_x = r·cos,
// eta_y = r·sin of 2·pi·u2. At the quarter and octant points of the angle and their
// neighbours (where the octant reduction turns), at u1 near 0 and 1 (where ln u1 is largest
// and where it vanishes), and on a sweep of both. The low 11 bits of each number, which
// the mapping drops, are set at random: they must change nothing.
TEST(FastEngineTest, BoxMullerNormalsAreWithinFourUlpOfRadiusOnEveryTarget) {
  constexpr std::uint64_t kTop = std::uint64_t{1} << 53;  // k1 and k2 lie in [0, 2^53)
  std::vector<std::uint64_t> k1s = {0, 1, 2, 3, 1000, kTop / 4, kTop / 2 - 1, kTop / 2,
                                    kTop - 3, kTop - 2, kTop - 1};  // kChosen of them
  std::vector<std::uint64_t> k2s;
  for (std::uint64_t point = 0; point <= 8; ++point) {  // multiples of pi/4 and neighbours
    for (const std::int64_t near : {-2, -1, 0, 1, 2}) {
      const std::int64_t k = static_cast<std::int64_t>(point * (kTop / 8)) + near;
      if (k >= 0 && k < static_cast<std::int64_t>(kTop)) k2s.push_back(static_cast<std::uint64_t>(k));
    }
  }
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int k = 0; k < 4000; ++k) {
    k1s.push_back(next() >> 11);
    k2s.push_back(next() >> 11);
  }
  // The chosen u1 with every u2; each u1 of the sweep with 50 of the u2.
  constexpr std::size_t kChosen = 11;
  std::vector<std::uint64_t> w01, w23;
  for (std::size_t i = 0; i < k1s.size(); ++i)
    for (std::size_t j = 0; j < (i < kChosen ? k2s.size() : 50); ++j) {
      w01.push_back(k1s[i] << 11 | (next() & 0x7FF));
      w23.push_back(k2s[(i * 50 + j) % k2s.size()] << 11 | (next() & 0x7FF));
    }
  const std::size_t n = w01.size();
  std::vector<double> x(n), y(n), firstX, firstY;
  for (const std::string& target : SimdTargetNames()) {
    SCOPED_TRACE(target);
    SetSimdTarget(target);
    FastBoxMuller(w01.data(), w23.data(), n, x.data(), y.data());
    SetSimdTarget("");
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const long double u1 = static_cast<long double>((w01[i] >> 11) + 1) * 0x1p-53L;
      const long double u2 = static_cast<long double>(w23[i] >> 11) * 0x1p-53L;
      const long double r = std::sqrt(-2 * std::log(u1));
      const long double angle = kTwoPi * u2;
      const double rd = static_cast<double>(r);
      const double ulp = std::nextafter(rd, HUGE_VAL) - rd;
      const double errorX = static_cast<double>(std::fabs(x[i] - r * std::cos(angle))) / ulp;
      const double errorY = static_cast<double>(std::fabs(y[i] - r * std::sin(angle))) / ulp;
      worst = std::max({worst, errorX, errorY});
      if (errorX > 4 || errorY > 4) {
        ADD_FAILURE() << "u1 = (" << (w01[i] >> 11) << " + 1)·2^-53, u2 = " << (w23[i] >> 11)
                      << "·2^-53: " << errorX << " and " << errorY << " ulp of r";
        break;
      }
    }
    std::cout << "[          ] " << target << ": " << n << " pairs, worst " << worst
              << " ulp of r\n";
    // Every target gives the same bits (no fused operation anywhere).
    if (firstX.empty()) {
      firstX = x;
      firstY = y;
    } else {
      EXPECT_TRUE(std::memcmp(x.data(), firstX.data(), n * sizeof(double)) == 0 &&
                  std::memcmp(y.data(), firstY.data(), n * sizeof(double)) == 0);
    }
  }
}

// ---------------------------------------------------------------------------------------
// SIMD targets. The engine's logarithm, sine and cosine are its own and, like the rest of its
// arithmetic, never fuse a multiplication and an addition: every target gives the same bits.

class SimdTargetTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSimdTarget(""); }
};

TEST_F(SimdTargetTest, EveryTargetGivesTheSameBits) {
  constexpr int kParticles = 24;
  const FastRunInputs inputs = FastInputs(kMixedFates, 99);
  const std::vector<std::string> targets = SimdTargetNames();
  ASSERT_FALSE(targets.empty());
  std::vector<ParticleEnd> first;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    SetSimdTarget(target);
    EXPECT_EQ(SimdTargetName(), target);
    std::vector<ParticleEnd> results = FastEngine(inputs).RunRange(1, kParticles);
    if (first.empty()) {
      first = std::move(results);
    } else {
      ASSERT_EQ(results.size(), first.size());
      for (std::size_t k = 0; k < results.size(); ++k) ExpectIdentical(results[k], first[k]);
    }
  }
}

TEST_F(SimdTargetTest, UnknownTargetIsRefusedAndLeavesTheChoice) {
  const std::string chosen = SimdTargetName();
  EXPECT_THROW(SetSimdTarget("NEON9"), std::invalid_argument);
  EXPECT_EQ(SimdTargetName(), chosen);
}

// ---------------------------------------------------------------------------------------
// Physics: closed forms of the model's Langevin step.

// kT and the viscosity as the model holds them: kT = 8.0868e-21 J / 2, mu = 3.258e-4 / 18.
constexpr double kBoltzmannTemperature = static_cast<double>(kBrownianEnergy) / 2;  // J
constexpr double kViscosity = static_cast<double>(kRelaxationDivisor) / 18;         // Pa·s

double Cunningham(double diameterMicrons) {
  const double lambda = kMeanFreePath;
  if (diameterMicrons > 0.1) return 1 + 2.52 * lambda / diameterMicrons;
  return 1 + lambda / diameterMicrons * (2.34 + 1.05 * std::exp(-0.39 * diameterMicrons / lambda));
}

// With drag and gravity only there is no noise: the velocity relaxes to -tau·g as
// v[n] = -tau·g·(1 - rho^n), rho = 1 - dt/tau, so the height after N steps (t = N·dt) is
// y0 - tau·g·(t - tau·rho·(1 - rho^N)). The settling velocity from it equals tau·g; an
// explicit Euler step (position first) would be off by tau·h/t, 1e-5 here. Each particle is
// released just high enough to settle until its time limit, so that the rounding of its
// height stays far below its fall.
TEST(FastEngineTest, SettlingVelocityIsTauTimesGravity) {
  for (const auto& c : testing::kSettlingCases) {
    SCOPED_TRACE(c.diameter);
    const FastEngine engine(
        FastInputs({c.ratio, "0", c.diameter, "1000", testing::kDrag | testing::kGravity}));
    const ParticleEnd r = engine.RunRange(1, 1).at(0);
    EXPECT_EQ(r.fate, ParticleFate::TimeLimit);
    const double tau = engine.RelaxationTime();
    const double rho = 1 - engine.TimeStep() / tau;
    const double fall = engine.ReleaseHeight() - r.y;
    const double velocity = fall / (r.t - tau * rho * (1 - std::pow(rho, r.steps)));
    EXPECT_NEAR(velocity, tau * 9.81, 1e-9 * tau * 9.81);
  }
}

// Brownian motion without a plate velocity: the diffusion coefficient of
// Stokes-Einstein-Cunningham, D = kT·Cc/(3·pi·mu·d), in x and y, and the mean square
// velocity kT/m·2/(2 - h) of the scheme's equipartition. 40 particles of 100001 steps give
// some 20000 windows each, D to about 1 %. The dynamics are linear, so one seed would give
// both diameters the same sample in units of its spread: each has its own.
TEST(FastEngineTest, DiffusionAndEquipartitionMatchTheModel) {
  const struct {
    const char* diameter;
    std::uint64_t seed;
  } cases[] = {{"0.05", 7}, {"1.0", 8}};
  for (const auto& c : cases) {
    const char* diameter = c.diameter;
    SCOPED_TRACE(diameter);
    const FastEngine engine(
        FastInputs({"0.5", "0", diameter, "1000", testing::kDrag | testing::kBrownian}, c.seed));
    DiffusionSample total;
    engine.Run(1, 40, [&](const ParticleEnd& r) { total += r.diffusion; });
    const DiffusionEstimates e =
        EstimateDiffusion(total, engine.TimeStep(), engine.RelaxationTime());
    EXPECT_GT(e.windows, 19000);

    const double d = std::stod(diameter) * 1e-6;
    const double expectedD =
        kBoltzmannTemperature * Cunningham(std::stod(diameter)) / (3 * M_PI * kViscosity * d);
    const double mass = M_PI * 1000 * d * d * d / 6;
    const double h = engine.TimeStep() / engine.RelaxationTime();
    const double expectedU2 = kBoltzmannTemperature / mass * 2 / (2 - h);
    EXPECT_NEAR(e.dX.value, expectedD, 4 * e.dX.standardError);
    EXPECT_NEAR(e.dY.value, expectedD, 4 * e.dY.standardError);
    EXPECT_NEAR(e.meanU2.value, expectedU2, 4 * e.meanU2.standardError);
    EXPECT_NEAR(e.meanV2.value, expectedU2, 4 * e.meanV2.standardError);
    // The errors are those of about 20000 windows, not of 40 end points.
    EXPECT_LT(e.dX.standardError, 0.015 * expectedD);
    EXPECT_LT(e.meanU2.standardError, 0.01 * expectedU2);
  }
}

}  // namespace
}  // namespace velmora
