// The runner reads numbers with the user's decimal separator, by the window's rule.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "support/BatchRun.h"
#include "support/UserLocale.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::TempDir;
using testing::UserLocale;

TEST(BatchLocaleTest, SeparatorOfTheNamedLocaleOrAPointWhereItIsMissing) {
  UserLocale settings;
  settings.Set("LANG", UserLocale::kComma);
  struct Case {
    bool installed;
    const char* velocity;
    int status;
  } const cases[] = {
      {false, "0.5", 0}, {false, "0,5", 1}, {true, "0,5", 0}, {true, "0.5", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installed ? "installed " : "missing ") + c.velocity);
    if (c.installed) settings.InstallCommaLocale();
    TempDir dir;
    // Only the velocity has a separator in its text.
    const auto outcome = Batch({"--velocity", c.velocity, "--diameter", "1", "--init-position",
                                "5e-1", "--particles", "1", "--forces", "drag", "--out", dir.Path()});
    EXPECT_EQ(outcome.status, c.status);
    if (c.status == 1) {
      // The option, then the window's message unchanged.
      EXPECT_EQ(outcome.err, "velmora-batch: --velocity: '" + std::string(c.velocity) +
                                 "' is not a valid floating point value.\n");
    }
  }
}

// Defaults the user did not type are numbers: they run under a comma locale, as they do
// under a point, and give the same particles.
TEST(BatchLocaleTest, DefaultsRunUnderAnyLocale) {
  UserLocale settings;
  const auto run = [] {
    TempDir dir;
    return Batch({"--particles", "2", "--seed", "1", "--no-trajectories", "--out", dir.Path()});
  };
  const auto point = run();
  ASSERT_EQ(point.status, 0) << point.err;
  settings.Set("LANG", UserLocale::kComma);
  settings.InstallCommaLocale();
  const auto comma = run();
  ASSERT_EQ(comma.status, 0) << comma.err;
  EXPECT_EQ(testing::SummaryValue(comma.out, "y_max"), testing::SummaryValue(point.out, "y_max"));
  EXPECT_EQ(testing::SummaryValue(comma.out, "steps written"),
            testing::SummaryValue(point.out, "steps written"));
  EXPECT_EQ(testing::SummaryValue(comma.out, "MinY"), "0,00499991168550932");
}

}  // namespace
}  // namespace velmora
