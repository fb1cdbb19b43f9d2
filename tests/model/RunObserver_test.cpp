/*
 * Checks that a RunObserver passed to Execute hears of each released particle's end, in release
 * order and numbered from 1, and of the run's end once, while the files the run writes stay the
 * same as in a run without an observer. RecordingObserver keeps what it is told, ExpectingObserver
 * adds a check on which particles come and in what order, and SameEnd compares two ends bit for
 * bit. Each test sets the run up through the fixture's FakeHost field texts and force switches,
 * and reads Output.plt and Outplot.plt back from its TempDir. Runs meant to match start from
 * RandomGenerator::ForSeed with the same seed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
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

// One ParticleEnded call: the particle number as given and its end record.
struct Ended {
  int i;
  ParticleEnd end;
};

class RecordingObserver : public RunObserver {
 public:
  std::vector<Ended> particles;
  int runEnds = 0;
  // The arguments of the last RunEnded call; runEnds counts the calls so a test can require
  // exactly one.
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

  // Reset to the same seed so the observed run draws the same numbers and its files can be
  // compared byte for byte.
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
  // Each step writes one 48-byte line to Output.plt, so the steps the observer reports, summed,
  // must account for every byte of the file.
  EXPECT_EQ(steps * 48, static_cast<long>(output.size()));
  // The last particle's end is the last position drawn, never written.
  const Ended& last = observer.particles.back();
  EXPECT_EQ(last.end.x, views.lastX);
  EXPECT_EQ(last.end.y, views.lastY);
  // 7.5e-6 is the x bound of the step loop: this particle left through it, after its last line was
  // written.
  EXPECT_GE(last.end.x, 7.5e-6);
  EXPECT_EQ(last.end.fate, ParticleFate::XLimit);
  EXPECT_EQ(observer.runEnds, 1);
  // RunEnded gets the same release height and extremes that the views' replot received.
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
  // Drag alone has no noise term, so the step counts below hold whatever the clock-seeded
  // generator gives; ratio 0 or -1 fails the lower-plate test before a step, 0.5 m/s reaches the x
  // bound after 93 steps, and 0 m/s runs 100001 steps to the time limit.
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

// Told of the particles of a list, in order, and of nothing else: any other particle ends
// the run at once, so that a run going on past its last particle fails instead of running
// for ever.
class ExpectingObserver : public RecordingObserver {
 public:
  explicit ExpectingObserver(std::vector<int> expected) : m_expected(std::move(expected)) {}
  void ParticleEnded(int i, const ParticleEnd& end) override {
    // The size test comes first, so the list is never indexed past its end once every expected
    // particle has been told.
    if (particles.size() == m_expected.size() || m_expected[particles.size()] != i)
      throw std::runtime_error("particle " + std::to_string(i) + " released out of turn");
    RecordingObserver::ParticleEnded(i, end);
  }

 private:
  std::vector<int> m_expected;
};

bool SameEnd(const ParticleEnd& a, const ParticleEnd& b) {
  // memcmp compares the bit patterns, so 0 and -0 count as different where == would call them
  // equal.
  const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return a.fate == b.fate && a.steps == b.steps && same(a.t, b.t) && same(a.x, b.x) &&
         same(a.y, b.y) && same(a.yMax, b.yMax) && same(a.yMin, b.yMin);
}

// A range releases particles first to the smaller of last and N, each as it runs alone (and
// so as in the run of all N), up to the largest int that the particle field takes.
TEST_F(RunObserverTest, ARangeReleasesItsParticlesAsAlone) {
  constexpr int kTop = std::numeric_limits<int>::max();
  host.OnlyForces({Force::Drag, Force::Brownian});  // noise keyed by the particle, 93 steps
  const struct {
    int n;
    ParticleRange range;
    std::vector<int> particles;
  } cases[] = {
      {5, {2, 4}, {2, 3, 4}},
      {5, {4, kTop}, {4, 5}},
      {kTop, {kTop - 1, kTop}, {kTop - 1, kTop}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.first);
    host.texts[Field::NumParticle] = std::to_string(c.n);
    // NoTrajectories writes no files, and each call starts from ForSeed(3), so a ranged run and a
    // particle's run alone begin from the same seed; an out-of-turn particle's throw becomes a
    // test failure, then the size check.
    const auto run = [&](ParticleRange range, const std::vector<int>& particles) {
      RecordingViews views;
      NoTrajectories none;
      RandomGenerator random = RandomGenerator::ForSeed(3);
      ExpectingObserver observer(particles);
      try {
        Execute(host, views, none, random, &observer, range);
      } catch (const std::runtime_error& e) {
        ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(observer.particles.size(), particles.size());
      return observer.particles;
    };
    const std::vector<Ended> ranged = run(c.range, c.particles);
    ASSERT_EQ(ranged.size(), c.particles.size());
    for (const Ended& e : ranged) {
      // Each released particle is run again as the range {i, i}.
      const std::vector<Ended> alone = run({e.i, e.i}, {e.i});
      ASSERT_EQ(alone.size(), 1u);
      EXPECT_TRUE(SameEnd(e.end, alone[0].end)) << "particle " << e.i;
    }
    // With Brownian noise the first and last ends differ, so the matches above are not merely
    // every particle tracing the same path.
    EXPECT_FALSE(SameEnd(ranged.front().end, ranged.back().end));
  }
}

// With drag alone each particle takes 93 steps, so the 100th event call falls in particle 2;
// clearing runFlag there lets particle 2 finish, releases no more, and still ends the run once.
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
