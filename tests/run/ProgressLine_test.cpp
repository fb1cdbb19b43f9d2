// The progress line on a fake clock: what it draws at the start of a run, during it and
// at its end, and how often.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run/EnsembleHost.h"
#include "run/ProgressLine.h"

namespace velmora {
namespace {

// A progress line on a clock the test sets, keeping what it draws.
class ProgressLineTest : public ::testing::Test {
 protected:
  // What was drawn since the last call.
  std::string Drawn() {
    const std::string all = m_text.str();
    const std::string added = all.substr(m_seen);
    m_seen = all.size();
    return added;
  }
  void Steps(long n) {
    for (long k = 0; k < n; ++k) line.Step();
  }

  double now = 100;  // s; only differences count
  std::ostringstream m_text;
  std::size_t m_seen = 0;
  ProgressLine line{m_text, [this] { return now; }};
};

TEST_F(ProgressLineTest, DrawsTheShareTheRateAndTheTimeLeftThenTheTimeElapsed) {
  line.SetParticles(2);
  EXPECT_FALSE(line.Shown());

  // The first release draws at once, with no rate and no estimate before a step is taken,
  // though time has passed since the run began.
  now = 100.5;
  line.Release(1);
  EXPECT_EQ(Drawn(), "\r  0%        ");
  EXPECT_TRUE(line.Shown());

  // The clock is read every 1024 steps, but nothing is redrawn within a quarter second.
  Steps(40960);
  EXPECT_EQ(Drawn(), "");

  // Half the particles released: 40960 steps in the 10 s since the start, and as long
  // again to go.
  now = 110;
  line.Release(2);
  EXPECT_EQ(Drawn(), "\r 50%  4096 steps/s  about 0:10 left        ");

  now = 110.2;
  Steps(1024);
  EXPECT_EQ(Drawn(), "");
  // A quarter second after the last drawing, the particle in flight counts in its steps
  // against the 100001 it may take.
  now = 110.25;
  Steps(1024);
  EXPECT_EQ(Drawn(), "\r 51%  4196 steps/s  about 0:10 left        ");

  // The end: the whole run, the mean rate and the time taken, and the line stays.
  now = 3700;
  line.Finish();
  EXPECT_EQ(Drawn(), "\r100%  12 steps/s  1:00:00 elapsed        \n");
}

// A single step taken already has a rate.
TEST_F(ProgressLineTest, OneStepHasARate) {
  line.SetParticles(1);
  line.Release(1);
  Drawn();
  Steps(1);
  now = 101;
  line.Finish();
  EXPECT_EQ(Drawn(), "\r100%  1 steps/s  0:01 elapsed        \n");
}

// A study draws the same line over its whole grid, led by the point running; the share
// counts over all points' particles, more than an int holds here.
TEST_F(ProgressLineTest, AStudyLeadsWithItsPointAndCountsEveryPointsParticles) {
  line.SetParticles(std::int64_t{3000000000} * 4);
  line.SetLabel("point 2 of 4");
  now = 110;
  line.Update(5000, 3000000000.0 + 1500000000.0);
  EXPECT_EQ(Drawn(), "\rpoint 2 of 4   37%  500 steps/s  about 0:17 left        ");
  line.SetLabel("point 4 of 4");
  now = 120;
  line.Update(10000, 12000000000.0);
  EXPECT_EQ(Drawn(), "\rpoint 4 of 4  100%  500 steps/s  about 0:00 left        ");
  line.Finish();
  EXPECT_EQ(Drawn(), "\rpoint 4 of 4  100%  500 steps/s  0:20 elapsed        \n");
}

TEST_F(ProgressLineTest, ARunOnThreadsDrawsTheParticlesDoneOnAllOfThem) {
  line.SetParticles(4);
  // The threads' first report, before any step.
  now = 100.5;
  line.Update(0, 0);
  EXPECT_EQ(Drawn(), "\r  0%        ");
  // Two particles ended and two halfway, 200000 steps in 10 s.
  now = 110;
  line.Update(200000, 3);
  EXPECT_EQ(Drawn(), "\r 75%  20000 steps/s  about 0:03 left        ");
  now = 110.1;
  line.Update(201000, 3.01);
  EXPECT_EQ(Drawn(), "");
  now = 114;
  line.Update(400004, 4);
  EXPECT_EQ(Drawn(), "\r100%  28572 steps/s  about 0:00 left        ");
  line.Finish();
  EXPECT_EQ(Drawn(), "\r100%  28572 steps/s  0:14 elapsed        \n");
}

// Steps taken and nothing done yet (a fast run before its first chunk is handed out, a
// study's point before its first particle ends): the rate is known, the time left is not.
TEST_F(ProgressLineTest, NoTimeLeftIsShownWhileNothingIsDone) {
  line.SetParticles(4);
  now = 110;
  line.Update(5000, 0);
  EXPECT_EQ(Drawn(), "\r  0%  500 steps/s        ");
  now = 120;
  line.Update(10000, 1);
  EXPECT_EQ(Drawn(), "\r 25%  500 steps/s  about 1:00 left        ");
}

// The run's host counts the share of a ranged run from the range's first particle, up to
// the largest particle number the field takes.
TEST_F(ProgressLineTest, ARangedRunCountsFromItsFirstParticle) {
  const struct {
    const char* particles;
    ParticleRange range;
    int release;
    const char* drawn;
  } cases[] = {
      {"200", {101, 200}, 151, "\r 50%        "},
      {"200", {101, 300}, 200, "\r 99%        "},  // the range cut to N
      {"2147483647", {2147483646, 2147483647}, 2147483647, "\r 50%        "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.particles);
    std::ostringstream text;
    double clock = 0;
    ProgressLine progress(text, [&clock] { return clock += 1; });
    EnsemblePlan plan;
    plan.particles = c.particles;
    plan.range = c.range;
    EnsembleSinks sinks;
    sinks.progress = [&](const EnsembleProgress& p) {
      progress.SetParticles(static_cast<int>(p.particles));
      progress.Update(p.steps, p.particlesDone);
    };
    const ResolvedPlan resolved(plan, '.');
    EnsembleHost host(resolved, &sinks);
    host.SetProgressMax(host.IntegerField(Field::NumParticle));
    host.SetProgressPosition(c.release);
    EXPECT_EQ(text.str(), c.drawn);
  }
}

TEST_F(ProgressLineTest, ARunThatReleasesNothingDrawsNothing) {
  // No particle (N = 0) or a run that failed before its first release.
  line.SetParticles(0);
  now = 200;
  line.Finish();
  EXPECT_EQ(Drawn(), "");
  EXPECT_FALSE(line.Shown());
}

}  // namespace
}  // namespace velmora
