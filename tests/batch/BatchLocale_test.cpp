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
      EXPECT_EQ(outcome.err, "'" + std::string(c.velocity) +
                                 "' is not a valid floating point value.\n");
    }
  }
}

}  // namespace
}  // namespace velmora
