// The one entry point on both engines: numbers and texts as fields, the sinks against the
// runner's files, and a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch/SummaryText.h"
#include "run/Ensemble.h"
#include "run/FatesTable.h"
#include "support/BatchRun.h"
#include "support/TempDir.h"
#include "support/UserLocale.h"
#include "text/FieldConversion.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::TempDir;
using testing::UserLocale;

bool SameBits(long double a, long double b) {
  // The 80 bits of the value; the padding bytes are not compared.
  return std::memcmp(&a, &b, 10) == 0;
}

// A number stands for its shortest decimal text, read with '.', so it gives the extended
// value that typing that text gives, not the double widened.
TEST(EnsembleTest, ANumberIsReadAsItsShortestTextWithAPoint) {
  const struct {
    double number;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {1e-300, "1e-300"}, {1e300, "1e+300"}, {-0.5, "-0.5"},
               {1000, "1000"}, {5e-324, "5e-324"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FieldInput number = c.number;
    EXPECT_FALSE(number.IsText());
    EXPECT_EQ(number.Text(), c.text);
    EXPECT_EQ(number.Separator(','), '.');
    const long double read = ParseRealField(number.Text(), number.Separator(','));
    EXPECT_TRUE(SameBits(read, ParseRealField(c.text, '.')));
  }
  // 0.1 as a double widened is another extended value than 0.1 typed.
  EXPECT_NE(ParseRealField(FieldInput(0.1).Text(), '.'), static_cast<long double>(0.1));

  const FieldInput text = "0,5";
  EXPECT_TRUE(text.IsText());
  EXPECT_EQ(text.Separator(','), ',');
  EXPECT_EQ(FieldInput(2000).Text(), "2000");
}

// Under a comma locale the defaults (numbers) run, a text is read with ',' and fails with
// '.', and a number gives the same run as its text with ','.
TEST(EnsembleTest, UnderACommaLocaleNumbersRunAndTextsTakeTheComma) {
  UserLocale settings;
  settings.Set("LANG", UserLocale::kComma);
  settings.InstallCommaLocale();
  EnsemblePlan plan;
  plan.particles = 2;
  plan.seed = 1;
  EnsembleSummary defaults;
  ASSERT_NO_THROW(defaults = RunEnsemble(plan));
  EXPECT_EQ(defaults.released, 2);

  plan.velocity = "0.5";
  try {
    RunEnsemble(plan);
    ADD_FAILURE() << "'0.5' ran under a comma locale";
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'0.5' is not a valid floating point value");
  }
  plan.velocity = "0,5";
  plan.initPosition = "0,5";
  plan.diameter = "1,0";
  const EnsembleSummary typed = RunEnsemble(plan);
  EXPECT_EQ(FormatSummary(typed, ','), FormatSummary(defaults, ','));
  EXPECT_NO_THROW(CheckEnsembleSetUp(plan));
}

// What the sinks get is what the runner writes: the fates rows and the summary, byte for
// byte, on both engines and on one thread or two; and the progress ends with the whole run.
TEST(EnsembleTest, TheSinksGetWhatTheRunnerWrites) {
  const struct {
    Engine engine;
    const char* name;
    int jobs;
  } cases[] = {{Engine::Exact, "exact", 1}, {Engine::Exact, "exact", 2},
               {Engine::Fast, "fast", 1},   {Engine::Fast, "fast", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(c.jobs));
    TempDir dir;
    const auto runner = Batch({"--engine", c.name, "--particles", "5", "--seed", "3",
                               "--velocity", "0", "--diameter", "5", "--init-position", "0.0001",
                               "--jobs", std::to_string(c.jobs), "--no-trajectories",
                               "--fates", "f.csv", "--out", dir.Path()});
    ASSERT_EQ(runner.status, 0) << runner.err;

    EnsemblePlan plan;
    plan.engine = c.engine;
    plan.particles = 5;
    plan.seed = 3;
    plan.velocity = 0.0;
    plan.diameter = 5.0;
    plan.initPosition = 0.0001;
    plan.jobs = c.jobs;
    std::string rows = FatesHeader();
    std::string summaryText;
    EnsembleSinks sinks;
    std::int64_t expected = 1;
    sinks.particle = [&](const ParticleEnd& end) {
      EXPECT_EQ(end.particle, expected++);
      rows += FatesRow(end);
    };
    sinks.summary = [&](const EnsembleSummary& s) { summaryText = FormatSummary(s, '.'); };
    EnsembleProgress last;
    sinks.progress = [&](const EnsembleProgress& p) { last = p; };
    const EnsembleSummary summary = RunEnsemble(plan, sinks);
    // The last report is the whole run's.
    EXPECT_EQ(last.particles, 5);
    EXPECT_EQ(last.particlesDone, 5);
    EXPECT_EQ(last.steps, summary.steps);
    EXPECT_EQ(rows, dir.Read("f.csv"));
    EXPECT_EQ(summaryText, runner.out);
    EXPECT_EQ(FormatSummary(summary, '.'), runner.out);
    EXPECT_TRUE(summary.diffusion.has_value());
  }
}

// On one thread the progress counts the particles done and, in between, the particle in
// flight by its steps so far against the most it can take, from 0 at its release.
TEST(EnsembleTest, TheProgressCountsTheParticleInFlightByItsSteps) {
  EnsemblePlan plan;
  plan.particles = 3;
  plan.seed = 5;
  plan.diameter = 0.1;  // some 3400 steps each: reports fall inside particles
  std::vector<std::int64_t> steps;  // of each particle, in order
  EnsembleSinks sinks;
  sinks.particle = [&](const ParticleEnd& end) { steps.push_back(end.steps); };
  std::vector<EnsembleProgress> reports;
  sinks.progress = [&](const EnsembleProgress& p) { reports.push_back(p); };
  RunEnsemble(plan, sinks);
  ASSERT_EQ(steps.size(), 3u);

  const double most = 100001;  // steps a particle may take, and one
  int inFlight = 0;
  for (const EnsembleProgress& p : reports) {
    // Those between steps count whole particles only.
    if (p.particlesDone == static_cast<int>(p.particlesDone)) continue;
    ++inFlight;
    long before = 0;
    int k = 0;
    while (k < 2 && before + steps[k] < p.steps) before += steps[k++];
    SCOPED_TRACE("after " + std::to_string(p.steps) + " steps");
    EXPECT_EQ(p.particlesDone, k + std::min(1.0, (p.steps - before) / most));
  }
  EXPECT_GT(inFlight, 0) << "no report while a particle was in flight";
}

// The exact engine traces on no more threads than particles, and on threads as soon as
// there are two: the stop request, the one sink asked on the tracing threads, tells them.
TEST(EnsembleTest, ExactParticlesFewerThanTheJobsStillRunOnThreads) {
  const struct {
    int particles, jobs;
    std::size_t threads;  // that ask for a stop
  } cases[] = {{1, 4, 1}, {2, 2, 2}, {2, 8, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.particles) + " particles on " + std::to_string(c.jobs));
    EnsemblePlan plan;
    plan.particles = c.particles;
    plan.seed = 2;
    plan.jobs = c.jobs;
    plan.diameter = 0.1;  // some 3400 steps each: both threads take one
    std::mutex mutex;
    std::set<std::thread::id> asking;
    EnsembleSinks sinks;
    sinks.stopRequested = [&] {
      std::lock_guard lock(mutex);
      asking.insert(std::this_thread::get_id());
      return false;
    };
    EXPECT_EQ(RunEnsemble(plan, sinks).released, c.particles);
    EXPECT_LE(asking.size(), c.threads);
    EXPECT_EQ(asking.count(std::this_thread::get_id()) == 1, c.particles == 1);
  }
}

// A stop request ends the run at a particle: the particles handed out are 1 to k of the
// range, fewer than all, and the summary counts just those.
TEST(EnsembleTest, AStopLeavesTheFirstParticles) {
  const struct {
    Engine engine;
    int jobs;
    int particles;
  } cases[] = {{Engine::Exact, 1, 20}, {Engine::Exact, 3, 400}, {Engine::Fast, 2, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.jobs) + " jobs");
    EnsemblePlan plan;
    plan.engine = c.engine;
    plan.particles = c.particles;
    plan.seed = 5;
    plan.range = ParticleRange{3, c.particles};
    plan.jobs = c.jobs;
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::vector<std::int64_t> handed;
    EnsembleSinks sinks;
    sinks.particle = [&](const ParticleEnd& end) {
      handed.push_back(end.particle);
      stop = true;
    };
    sinks.stopRequested = [&] {
      ++asked;
      return stop.load();
    };
    const EnsembleSummary summary = RunEnsemble(plan, sinks);
    ASSERT_FALSE(handed.empty());
    EXPECT_GT(asked.load(), 0);
    EXPECT_LT(handed.size(), static_cast<std::size_t>(c.particles - 2));
    for (std::size_t k = 0; k < handed.size(); ++k) EXPECT_EQ(handed[k], 3 + std::int64_t(k));
    EXPECT_EQ(summary.released, static_cast<long>(handed.size()));
    if (c.jobs == 1) {
      EXPECT_EQ(handed.size(), 1u);  // the flag is read before each particle
    }
  }
}

// A plan that no command line could give fails before anything is written; the set-up
// check fails where the run's set-up does.
TEST(EnsembleTest, ProblemsAndSetUpErrorsComeFirst) {
  TempDir dir;
  EnsemblePlan plan;
  plan.directory = dir.Path();
  plan.particles = 4;
  plan.range = ParticleRange{2, 5};
  plan.fates = "f.csv";
  EXPECT_THROW(RunEnsemble(plan), std::invalid_argument);
  EXPECT_THROW(CheckEnsembleSetUp(plan), std::invalid_argument);
  plan.range.reset();
  plan.engine = Engine::Fast;
  plan.trajectories = true;
  EXPECT_EQ(EnsemblePlanProblem(plan),
            "--engine fast writes no trajectory files: it needs --no-trajectories");
  EXPECT_FALSE(std::filesystem::exists(dir.File("f.csv")));

  plan.trajectories = false;
  for (Engine engine : {Engine::Exact, Engine::Fast}) {
    plan.engine = engine;
    plan.diameter = 0.0;
    try {
      CheckEnsembleSetUp(plan);
      ADD_FAILURE() << "a zero diameter passed the set-up";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    plan.diameter = 1.0;
    plan.particles = "abc";
    EXPECT_THROW(CheckEnsembleSetUp(plan), ConvertError);
    plan.particles = 4;
    EXPECT_NO_THROW(CheckEnsembleSetUp(plan));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("f.csv")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("Output.plt")));
}

}  // namespace
}  // namespace velmora
