#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeHost.h"
#include "support/TempDir.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "output/TrajectoryFiles.h"

namespace velmora {
namespace {

using testing::FakeHost;
using testing::RecordingViews;
using testing::TempDir;

struct Ended {
  int i;
  ParticleEnd end;
};

class RecordingObserver : public RunObserver {
 public:
  std::vector<Ended> particles;
  int runEnds = 0;
  double y0 = 0, yMax = 0, yMin = 0;

  void ParticleEnded(int i, const ParticleEnd& end) override { particles.push_back({i, end}); }
  void RunEnded(double releaseHeight, double highest, double lowest) override {
    ++runEnds;
    y0 = releaseHeight;
    yMax = highest;
    yMin = lowest;
  }
};

class RunObserverTest : public ::testing::Test {
 protected:
  TempDir dir;
  FakeHost host;
};

TEST_F(RunObserverTest, SeesEveryParticleEndWithoutChangingTheRun) {
  // Brownian motion with gravity: trajectories that differ, from a reproducible seed.
  host.texts[Field::NumParticle] = "4";
  host.texts[Field::DiameterEdit] = "0.05";
  RandomGenerator random = RandomGenerator::ForSeed(7);
  RecordingViews plain;
  Execute(host, plain, dir.Path(), random);
  const std::string output = dir.Read("Output.plt");
  const std::string outplot = dir.Read("Outplot.plt");

  random = RandomGenerator::ForSeed(7);
  RecordingViews views;
  RecordingObserver observer;
  Execute(host, views, dir.Path(), random, &observer);
  EXPECT_EQ(dir.Read("Output.plt"), output);
  EXPECT_EQ(dir.Read("Outplot.plt"), outplot);

  ASSERT_EQ(observer.particles.size(), 4u);
  long steps = 0;
  for (std::size_t k = 0; k < observer.particles.size(); ++k) {
    EXPECT_EQ(observer.particles[k].i, static_cast<int>(k) + 1);
    steps += observer.particles[k].end.steps;
  }
  EXPECT_EQ(steps * 48, static_cast<long>(output.size()));
  // The last particle's end is the last position drawn, never written.
  const Ended& last = observer.particles.back();
  EXPECT_EQ(last.end.x, views.lastX);
  EXPECT_EQ(last.end.y, views.lastY);
  EXPECT_GE(last.end.x, 7.5e-6);
  EXPECT_EQ(last.end.fate, ParticleFate::XLimit);
  EXPECT_EQ(observer.runEnds, 1);
  EXPECT_EQ(observer.y0, views.replotY0);
  EXPECT_EQ(observer.yMax, views.replotYMax);
  EXPECT_EQ(observer.yMin, views.replotYMin);
}

TEST_F(RunObserverTest, FatesAreTheFirstFailingTestOfTheLoop) {
  struct Case {
    const char* ratio;
    const char* velocity;
    ParticleFate fate;
    long steps;
  } cases[] = {
      {"0", "0.5", ParticleFate::LowerPlate, 0},
      {"-1", "0.5", ParticleFate::LowerPlate, 0},  // below the gap: the first test fails
      {"1", "0.5", ParticleFate::UpperPlate, 0},
      {"0.5", "0.5", ParticleFate::XLimit, 93},
      {"0.5", "0", ParticleFate::TimeLimit, 100001},
  };
  host.OnlyForces({Force::Drag});
  host.texts[Field::NumParticle] = "1";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ratio) + " " + c.velocity);
    host.texts[Field::InitPosition] = c.ratio;
    host.texts[Field::Velocity] = c.velocity;
    RecordingViews views;
    RecordingObserver observer;
    RandomGenerator random;
    Execute(host, views, dir.Path(), random, &observer);
    ASSERT_EQ(observer.particles.size(), 1u);
    EXPECT_EQ(observer.particles[0].end.fate, c.fate);
    EXPECT_EQ(observer.particles[0].end.steps, c.steps);
  }
  EXPECT_STREQ(FateName(ParticleFate::LowerPlate), "lower_plate");
  EXPECT_STREQ(FateName(ParticleFate::UpperPlate), "upper_plate");
  EXPECT_STREQ(FateName(ParticleFate::TimeLimit), "time_limit");
  EXPECT_STREQ(FateName(ParticleFate::XLimit), "x_limit");
}

TEST_F(RunObserverTest, StopRequestTellsOnlyTheReleasedParticles) {
  host.OnlyForces({Force::Drag});
  host.texts[Field::NumParticle] = "5";
  int steps = 0;
  host.onProcessEvents = [&] {
    if (++steps == 100) host.runFlag = false;  // during particle 2
  };
  RecordingViews views;
  RecordingObserver observer;
  RandomGenerator random;
  Execute(host, views, dir.Path(), random, &observer);
  EXPECT_EQ(observer.particles.size(), 2u);
  EXPECT_EQ(observer.runEnds, 1);
}

}  // namespace
}  // namespace velmora
