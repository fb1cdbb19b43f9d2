#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/FakeHost.h"
#include "support/TempDir.h"
#include "model/Errors.h"
#include "model/ForceModel.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "output/TrajectoryFiles.h"
#include "text/NumberFormat.h"

namespace velmora {
namespace {

using testing::FakeHost;
using testing::RecordingViews;
using testing::TempDir;

const std::string kReleaseLine = " 0.00000000000000E+0000 5.00000000000000E-0003\r\n";
constexpr std::size_t kLine = 48;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

class TrajectoryRunTest : public ::testing::Test {
 protected:
  void Run() { Execute(host, views, dir.Path(), random); }
  std::string RunError() {
    try {
      Run();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  std::string Output() const { return dir.Read("Output.plt"); }
  std::string Outplot() const { return dir.Read("Outplot.plt"); }

  TempDir dir;
  FakeHost host;
  RecordingViews views;
  RandomGenerator random;
};

TEST_F(TrajectoryRunTest, DragOnlyAtInitialInputsIsPinned) {
  host.OnlyForces({Force::Drag});
  Run();
  const std::string output = Output();
  const std::string outplot = Outplot();
  ASSERT_EQ(output.size(), 9300 * kLine);  // 93 steps for each of 100 particles
  ASSERT_EQ(outplot.size(), 9300 * kLine + 100 * 6);
  EXPECT_EQ(Count(outplot, "Zone\r\n"), 100u);
  EXPECT_EQ(output.substr(0, kLine), kReleaseLine);
  EXPECT_EQ(Count(output, kReleaseLine), 100u);
  EXPECT_EQ(Count(output, " 5.00000000000000E-0003\r\n"), 9300u);  // no motion along y
  // Outplot holds the same lines, each particle behind its Zone line.
  std::string stripped = outplot;
  for (std::size_t at; (at = stripped.find("Zone\r\n")) != std::string::npos;) stripped.erase(at, 6);
  EXPECT_EQ(stripped, output);
  // Every particle is the same trajectory; its last written x, then its drawn end.
  EXPECT_EQ(output.substr(92 * kLine, kLine), " 7.42826946714470E-0006 5.00000000000000E-0003\r\n");
  EXPECT_NEAR(views.lastX, 7.51776e-6, 1e-11);
  EXPECT_EQ(Fnv1a(output), 15106706922987661371u) << "pinned bytes changed";
  EXPECT_EQ(views.replotPairs, 9301);
  EXPECT_EQ(host.steps, 9300);
}

// Every term and the Box–Muller pair in one seeded run: a change to any of them, or
// sine and cosine swapped, changes these bytes.
TEST_F(TrajectoryRunTest, AllFiveForcesSeededIsPinned) {
  host.OnlyForces({Force::Drag, Force::Brownian, Force::Gravity, Force::Saffman,
                   Force::VirtualMass});
  host.texts[Field::DiameterEdit] = "0.05";
  const auto pinnedRun = [&](const char* particles, std::size_t lines, std::uint64_t hash) {
    host.texts[Field::NumParticle] = particles;
    random = RandomGenerator::ForSeed(7);
    Run();
    const std::string output = Output();
    EXPECT_EQ(output.size() / kLine, lines) << particles;
    EXPECT_EQ(Fnv1a(output), hash) << "pinned bytes changed, " << particles;
    return output;
  };
  const std::string output = pinnedRun("5", 38061u, 12308527204862124844u);
  // Particle 1 takes the keys 1, 2, … that one counter over the whole run gave, so a run
  // of one particle keeps the bytes it had before each particle had a stream of its own.
  const std::string one = pinnedRun("1", 7490u, 7031078626358742131u);
  EXPECT_EQ(output.substr(0, one.size()), one);
}

// One particle under drag, and gravity if asked, recomputed here from the model's equations
// in extended precision, each named quantity stored as a double: d, Cc, tau and dt from the
// diameter and density, the release height, then per step the gas velocity U·(y/0.01) (the
// quotient first), a_x = 0 + (Uf - u)/tau, a_y = 0 + (0 - v)/tau, a_y = a_y - 9.81,
// u = a_x·dt + u and v = a_y·dt + v, the line of (x, y), x = u·dt + x and y = v·dt + y,
// t = t + dt, with the four exit tests before each step. The order of the gas velocity shows
// at 0.1 m/s from 0.3 of the gap, where (U·y)/0.01 is the next double up and the lines that
// follow differ; at 0.5 and 1 m/s, or from mid-gap, both orders give the same bytes.
struct DragParticle {
  static double Store(long double value) { return static_cast<double>(value); }

  // The gas velocity formed in the model's order, or with the product first.
  static double GasVelocity(long double u, double y, bool quotientFirst) {
    return quotientFirst ? Store(u * (y / 0.01L)) : Store((u * y) / 0.01L);
  }

  // The file's bytes for plate velocity plate (m/s), the window's other initial inputs.
  static std::string Output(long double plate, long double ratio, bool gravity,
                            bool quotientFirst) {
    const double d = Store(1.0L * 1e-6L);  // m
    const double rhoP = 1000;              // kg/m^3
    const double lambda = 0.066;           // µm, held as a double
    const double dMicrons = Store(d * 1e6L);
    const double cc = Store(1 + (2.52L * lambda) / dMicrons);  // 0.1 < d < 10 µm
    const long double w = static_cast<long double>(d) * d * rhoP;
    const double tau = Store((cc * w) / 3.258e-4L);
    const double dt = Store((cc * w) / 0.003258L);
    const double tMax = Store(dt * 100000.0L);
    double x = 0, y = Store(ratio * 0.01L), u = 0, v = 0, t = 0;
    std::string bytes;
    while (y > 0 && y < 0.01L && t < tMax && x < 7.5e-6L) {
      const double uf = GasVelocity(plate, y, quotientFirst);
      const double ax = Store(0.0L + (static_cast<long double>(uf) - u) / tau);
      double ay = Store(0.0L + (0.0L - v) / tau);
      if (gravity) ay = Store(ay - 9.81L);
      u = Store(static_cast<long double>(ax) * dt + u);
      v = Store(static_cast<long double>(ay) * dt + v);
      char line[kLine];
      FormatStepLine(x, y, line);
      bytes.append(line, kLine);
      x = Store(static_cast<long double>(u) * dt + x);
      y = Store(static_cast<long double>(v) * dt + y);
      t = Store(static_cast<long double>(t) + dt);
    }
    return bytes;
  }
};

TEST_F(TrajectoryRunTest, DragParticleIsTheModelsRecomputedStepByStep) {
  const struct {
    const char* velocity;
    long double plate;
    const char* releaseRatio;
    long double ratio;
    bool gravity;
    bool ordersDiffer;  // whether (U·y)/0.01 in place of U·(y/0.01) changes the bytes
  } kCases[] = {{"0.1", 0.1L, "0.3", 0.3L, false, true}, {"0.1", 0.1L, "0.5", 0.5L, true, false},
                {"0.5", 0.5L, "0.3", 0.3L, false, false}, {"1", 1.0L, "0.3", 0.3L, true, false}};
  host.texts[Field::NumParticle] = "1";
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.velocity) + " m/s from " + c.releaseRatio +
                 (c.gravity ? " with gravity" : ""));
    if (c.gravity) host.OnlyForces({Force::Drag, Force::Gravity});
    else host.OnlyForces({Force::Drag});
    host.texts[Field::Velocity] = c.velocity;
    host.texts[Field::InitPosition] = c.releaseRatio;
    ASSERT_EQ(host.RealField(Field::Velocity), c.plate);
    ASSERT_EQ(host.RealField(Field::InitPosition), c.ratio);
    const std::string expected = DragParticle::Output(c.plate, c.ratio, c.gravity, true);
    EXPECT_EQ(expected != DragParticle::Output(c.plate, c.ratio, c.gravity, false),
              c.ordersDiffer);
    Run();
    const std::string output = Output();
    ASSERT_EQ(output.size(), expected.size());
    for (std::size_t at = 0; at < output.size(); at += kLine) {
      ASSERT_EQ(output.substr(at, kLine), expected.substr(at, kLine)) << "step " << at / kLine + 1;
    }
  }
}

TEST_F(TrajectoryRunTest, StillParticleRunsToTheTimeLimit) {
  host.OnlyForces({Force::Drag});
  host.texts[Field::Velocity] = "0";
  host.texts[Field::NumParticle] = "1";
  Run();
  const std::string output = Output();
  ASSERT_EQ(output.size(), 100001 * kLine);
  EXPECT_EQ(Count(output, kReleaseLine), 100001u);
  EXPECT_EQ(views.replotPairs, 100002);  // every line, then the reader's (0, 0)
}

struct DegenerateCase {
  const char* name;
  Field field;
  const char* text;
};

TEST_F(TrajectoryRunTest, DegenerateInputsEndEveryParticleAtOnce) {
  const DegenerateCase cases[] = {
      {"ratio 0", Field::InitPosition, "0"},
      {"ratio 1", Field::InitPosition, "1"},
      {"ratio below the gap", Field::InitPosition, "-0.5"},
      {"density 0", Field::DensityEdit, "0"},
      {"negative time step", Field::DensityEdit, "-1000"},
  };
  for (const DegenerateCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fresh;
    host = fresh;
    views = RecordingViews();
    host.texts[Field::NumParticle] = "3";
    host.texts[c.field] = c.text;
    Run();
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Outplot(), "Zone\r\nZone\r\nZone\r\n");
    EXPECT_EQ(host.percents, (std::vector<std::string>{"33%", "67%", "100%"}));
    EXPECT_EQ(host.steps, 0);
    EXPECT_EQ(views.replotYMax, views.replotY0);
    EXPECT_EQ(views.replotYMin, views.replotY0);
    EXPECT_EQ(host.caption, "Run");
  }
}

TEST_F(TrajectoryRunTest, NoParticlesStillCreatesTheFilesAndWindsUp) {
  host.texts[Field::NumParticle] = "0";
  Run();
  EXPECT_TRUE(dir.Exists("Output.plt"));
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Outplot(), "");
  EXPECT_EQ(views.replotPairs, 0);
  const std::vector<std::string> expected = {
      "caption Stop", "details off", "progress shown", "progress max 0",
      "progress hidden", "caption Run", "details on"};
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(views.log, (std::vector<std::string>{"frame", "height window", "replot"}));
}

TEST_F(TrajectoryRunTest, NegativeParticleCountFailsAfterFramingWithoutFiles) {
  host.texts[Field::NumParticle] = "-1";
  EXPECT_EQ(RunError(), "TProgressBar property out of range");
  EXPECT_EQ(views.frames, 1);
  EXPECT_TRUE(host.progressVisible);
  EXPECT_EQ(host.caption, "Stop");  // restoring the idle state is the window's part
  EXPECT_FALSE(dir.Exists("Output.plt"));
}

TEST_F(TrajectoryRunTest, PercentTextRoundsHalvesToEven) {
  const std::vector<std::string> eight = {"12%", "25%", "38%", "50%", "62%", "75%", "88%", "100%"};
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(PercentText(i, 8), eight[i - 1]);
  EXPECT_EQ(PercentText(1, 3), "33%");
  EXPECT_EQ(PercentText(2, 3), "67%");
  EXPECT_EQ(PercentText(59, 200), "29%");  // the extended product lies just below 29.5
  EXPECT_EQ(PercentText(1, 100), "1%");
  EXPECT_EQ(PercentText(2147483647, 2147483647), "100%");
}

TEST_F(TrajectoryRunTest, StopRequestFinishesTheParticleInFlight) {
  host.OnlyForces({Force::Drag});
  host.onProcessEvents = [&] {
    if (host.steps == 2 * 93 + 10) host.runFlag = false;  // during particle 3
  };
  Run();
  EXPECT_EQ(Count(Outplot(), "Zone\r\n"), 3u);
  EXPECT_EQ(Output().size(), 3 * 93 * kLine);
  EXPECT_EQ(host.progressPosition, 3);  // the bar stays at the last particle released
  EXPECT_EQ(views.replotPairs, 3 * 93 + 1);
  EXPECT_EQ(host.caption, "Run");
  EXPECT_FALSE(host.progressVisible);
}

TEST_F(TrajectoryRunTest, ErrorInTheFirstStepLeavesClosedFilesAndNoDescriptor) {
  const int before = testing::OpenDescriptorCount();
  host.texts[Field::Velocity] = "abc";
  EXPECT_EQ(RunError(), "'abc' is not a valid floating point value");
  EXPECT_EQ(testing::OpenDescriptorCount(), before);
  EXPECT_EQ(Outplot(), "Zone\r\n");
  EXPECT_EQ(views.log, (std::vector<std::string>{"frame", "height window"}));  // no replot
  // The next run creates both files again.
  host.texts[Field::Velocity] = "0.5";
  host.texts[Field::NumParticle] = "1";
  host.OnlyForces({Force::Drag});
  Run();
  EXPECT_EQ(Output().size(), 93 * kLine);
}

TEST_F(TrajectoryRunTest, SwitchesChangedDuringARunActFromTheNextStep) {
  // Both switches cleared in the event processing after step 5: from step 6 on no force
  // acts and the particle coasts at a constant velocity.
  host.OnlyForces({Force::Drag, Force::Gravity});
  host.texts[Field::Velocity] = "0";
  host.texts[Field::NumParticle] = "1";
  std::vector<double> heights;
  host.onProcessEvents = [&] {
    heights.push_back(views.lastY);
    if (host.steps == 5) host.forces = {false, false, false, false, false};
    if (host.steps == 50) host.runFlag = false;
  };
  Run();
  ASSERT_GT(heights.size(), 60u);
  // With no force at all the particle coasts: constant velocity from step 6 on.
  const double v1 = heights[7] - heights[6];
  const double v2 = heights[40] - heights[39];
  EXPECT_LT(heights[5], heights[4]);
  EXPECT_NEAR(v1, v2, std::fabs(v1) * 1e-6);
}

TEST_F(TrajectoryRunTest, GravityAndDragSettleAtTheTerminalVelocity) {
  host.OnlyForces({Force::Drag, Force::Gravity});
  host.texts[Field::Velocity] = "0";
  host.texts[Field::NumParticle] = "1";
  double yPrev = 0, y = 0;
  host.onProcessEvents = [&] {
    if (host.steps == 400) {
      yPrev = views.lastY;
    } else if (host.steps == 401) {
      y = views.lastY;
      host.runFlag = false;
    }
  };
  Run();
  const double dt = 3.579865e-7;
  const double tau = 3.579865e-6;
  // Semi-implicit Euler has the exact fixed point v = -tau·g.
  EXPECT_NEAR((y - yPrev) / dt, -tau * 9.81, tau * 9.81 * 1e-5);
}

TEST_F(TrajectoryRunTest, ParticleReachingTheLowerPlateSetsTheLowestHeight) {
  host.OnlyForces({Force::Drag, Force::Gravity});
  host.texts[Field::Velocity] = "0";
  host.texts[Field::InitPosition] = "1e-7";  // released 1e-9 m above the plate
  host.texts[Field::NumParticle] = "1";
  Run();
  EXPECT_LE(views.replotYMin, 0);
  EXPECT_EQ(views.replotYMax, views.replotY0);
  EXPECT_LT(Output().size(), 100000 * kLine);
}

// A run's extremes keep the first of equal heights, as one pass over every step would: 0
// and -0 are equal, so which one a run reports must not depend on how its particles were
// split into pieces taken in order.
TEST(TakeExtremesTest, TheFirstOfEqualHeightsStays) {
  const struct {
    const char* name;
    double firstMax, firstMin, laterMax, laterMin;
    double yMax, yMin;
  } kCases[] = {
      {"zero then minus zero", 0.0, 0.0, -0.0, -0.0, 0.0, 0.0},
      {"minus zero then zero", -0.0, -0.0, 0.0, 0.0, -0.0, -0.0},
      {"higher and lower", 0.001, 0.001, 0.002, -0.001, 0.002, -0.001},
      {"inside", 0.002, -0.001, 0.001, 0.0005, 0.002, -0.001},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ParticleEnd first, later;
    first.yMax = c.firstMax;
    first.yMin = c.firstMin;
    later.yMax = c.laterMax;
    later.yMin = c.laterMin;
    double yMax = -HUGE_VAL, yMin = HUGE_VAL;
    TakeExtremes(first, yMax, yMin);
    TakeExtremes(later, yMax, yMin);
    EXPECT_EQ(yMax, c.yMax);
    EXPECT_EQ(yMin, c.yMin);
    EXPECT_EQ(std::signbit(yMax), std::signbit(c.yMax));
    EXPECT_EQ(std::signbit(yMin), std::signbit(c.yMin));
  }
}

}  // namespace
}  // namespace velmora
