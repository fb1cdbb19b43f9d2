// The command line: a bad one exits with status 2 and the usage, --help prints the usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BatchRun.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;

TEST(BatchOptionsTest, CommandLineErrorsExitWithTwoAndUsage) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--diameter"}, {"--forces", "drag,wind"}, {"--forces", ""}, {"particles"},
      {"--seed", "-1"}, {"--seed", "18446744073709551616"}, {"--seed", "1e3"}, {"--seed", ""},
      {"--fates", ""}, {"--png", ""}};
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0]);
    const Outcome o = Batch(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("usage: velmora-batch"), std::string::npos);
  }
  const Outcome help = Batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: velmora-batch", 0), 0u);
}

}  // namespace
}  // namespace velmora
