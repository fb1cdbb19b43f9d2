// How often a run and a study convert each field's text, counted by the field conversion of
// this test program only (VELMORA_COUNT_CONVERSIONS): a run converts each field once, whatever
// its threads, and a study each field once per point plus once for its checks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "run/Ensemble.h"
#include "study/RunStudy.h"
#include "study/Study.h"
#include "support/UserLocale.h"
#include "text/FieldConversion.h"

namespace velmora {
namespace {

// Each field has a text of its own, so that a count by text is a count by field.
struct FieldTexts {
  const char* initPosition = "0.45";
  const char* velocity = "0.25";  // "0" where diffusion is measured
  const char* diameter = "1.1";
  const char* density = "1100";
  const char* particles = "6";
};

std::string Counts(const ConversionCounts& counts) {
  std::string text;
  for (const auto& [field, n] : counts.integer) text += " integer '" + field + "': " + std::to_string(n);
  for (const auto& [field, n] : counts.real) text += " real '" + field + "': " + std::to_string(n);
  return text;
}

int CountOf(const std::map<std::string, int>& counts, const std::string& text) {
  const auto found = counts.find(text);
  return found == counts.end() ? 0 : found->second;
}

TEST(ConversionCountsTest, ARunConvertsEachFieldOnceOnAnyNumberOfThreads) {
  testing::UserLocale locale;
  // Saffman lift reads the plate velocity twice per evaluation; Brownian motion with the
  // plate at rest has the diffusion measured, which takes the time step and relaxation time.
  const ForceSet lift = {Force::Drag, Force::Gravity, Force::Saffman};
  const struct {
    Engine engine;
    int jobs;
    ForceSet forces;
    const char* velocity;
  } cases[] = {{Engine::Exact, 1, lift, "0.25"},    {Engine::Exact, 4, lift, "0.25"},
               {Engine::Exact, 4, ForceSet::Defaults(), "0"}, {Engine::Fast, 1, lift, "0.25"},
               {Engine::Fast, 4, lift, "0.25"},     {Engine::Fast, 4, ForceSet::Defaults(), "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.engine == Engine::Exact ? "exact" : "fast") + " on " +
                 std::to_string(c.jobs) + " threads, plate velocity " + c.velocity);
    FieldTexts texts;
    texts.velocity = c.velocity;
    EnsemblePlan plan;
    plan.initPosition = texts.initPosition;
    plan.velocity = texts.velocity;
    plan.diameter = texts.diameter;
    plan.density = texts.density;
    plan.particles = texts.particles;
    plan.engine = c.engine;
    plan.jobs = c.jobs;
    plan.seed = 7;
    plan.forces = c.forces;
    ResetConversionCounts();
    RunEnsemble(plan);
    const ConversionCounts counts = CountedConversions();
    SCOPED_TRACE("counted:" + Counts(counts));
    EXPECT_EQ(CountOf(counts.integer, texts.particles), 1);
    for (const char* text : {texts.initPosition, texts.velocity, texts.diameter, texts.density})
      EXPECT_EQ(CountOf(counts.real, text), 1) << "'" << text << "'";
    EXPECT_EQ(counts.integer.size(), 1u);
    EXPECT_EQ(counts.real.size(), 4u);
  }
}

// Two points, the diameter varied: each fixed field is used by both points' runs and each
// diameter by one; the checks before the first point may convert each once more.
TEST(ConversionCountsTest, AStudyConvertsEachFieldOncePerPointPlusOnceForItsChecks) {
  testing::UserLocale locale;
  const struct {
    Engine engine;
    int jobs;
    ForceSet forces;
    const char* velocity;
  } cases[] = {{Engine::Fast, 1, ForceSet::Defaults(), "0.25"},
               {Engine::Fast, 4, {Force::Brownian}, "0"},
               {Engine::Exact, 1, ForceSet::Defaults(), "0"},
               {Engine::Exact, 4, {Force::Drag, Force::Saffman}, "0.25"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.engine == Engine::Exact ? "exact" : "fast") + " on " +
                 std::to_string(c.jobs) + " threads, plate velocity " + c.velocity);
    FieldTexts texts;
    texts.velocity = c.velocity;
    StudyPlan plan;
    plan.axes = {{StudyInput::Diameter, {"0.8", "1.2"}}};
    plan.run.initPosition = texts.initPosition;
    plan.run.velocity = texts.velocity;
    plan.run.density = texts.density;
    plan.run.particles = texts.particles;
    plan.run.forces = c.forces;
    plan.run.engine = c.engine;
    plan.run.jobs = c.jobs;
    plan.seed = 11;
    ResetConversionCounts();
    ASSERT_EQ(RunStudyGrid(plan).rows.size(), 2u);
    const ConversionCounts counts = CountedConversions();
    SCOPED_TRACE("counted:" + Counts(counts));
    const int points = 2;
    const int particles = CountOf(counts.integer, texts.particles);
    EXPECT_GE(particles, 1);
    EXPECT_LE(particles, points + 1);
    for (const char* text : {texts.initPosition, texts.velocity, texts.density}) {
      const int n = CountOf(counts.real, text);
      EXPECT_GE(n, 1) << "'" << text << "'";
      EXPECT_LE(n, points + 1) << "'" << text << "'";
    }
    for (const char* text : {"0.8", "1.2"}) {
      const int n = CountOf(counts.real, text);
      EXPECT_GE(n, 1) << "'" << text << "'";
      EXPECT_LE(n, 1 + 1) << "'" << text << "'";
    }
    EXPECT_EQ(counts.integer.size(), 1u);
    EXPECT_EQ(counts.real.size(), 5u);
  }
}

// velmora-study converts no field of its own beyond the study's.
TEST(ConversionCountsTest, TheStudyCommandConvertsNoFieldMore) {
  testing::UserLocale locale;
  char folder[] = "/tmp/velmora-counts-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const FieldTexts texts;
  std::ostringstream out, err;
  ResetConversionCounts();
  ASSERT_EQ(0, RunStudy({"--vary", "diameter=0.8,1.2", "--init-position", texts.initPosition,
                         "--velocity", texts.velocity, "--density", texts.density,
                         "--particles", texts.particles, "--seed", "3", "--out", folder},
                        out, err, ""))
      << err.str();
  const ConversionCounts counts = CountedConversions();
  std::filesystem::remove_all(folder);
  SCOPED_TRACE("counted:" + Counts(counts));
  EXPECT_LE(CountOf(counts.integer, texts.particles), 2 + 1);
  for (const char* text : {texts.initPosition, texts.velocity, texts.density})
    EXPECT_LE(CountOf(counts.real, text), 2 + 1) << "'" << text << "'";
  for (const char* text : {"0.8", "1.2"}) EXPECT_LE(CountOf(counts.real, text), 1 + 1) << text;
}

}  // namespace
}  // namespace velmora
