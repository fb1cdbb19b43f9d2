#include <gtest/gtest.h>

#include <cstdint>

#include "model/RandomGenerator.h"

namespace velmora {
namespace {

class SeedSourceTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSeedSource({}); }
};

TEST_F(SeedSourceTest, SplitMixSeedIsTheLowHalfOfSplitMix64) {
  // Seed 0 gives the first outputs of the published SplitMix64 sequence.
  struct Case {
    std::uint64_t seed, k;
    std::uint32_t expected;
  } cases[] = {
      {0, 1, 0x7B1DCDAFu},  // 0xE220A8397B1DCDAF
      {0, 2, 0xA1B965F4u},  // 0x6E789E6AA1B965F4
      {0, 3, 0x8009454Fu},  // 0x06C45D188009454F
      {18446744073709551615u, 1, 0x1B652C20u},  // seed + k wraps modulo 2^64
      {12345, 7, 0x0CB38E42u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(SplitMixSeed(c.seed, c.k), c.expected);
  }
}

TEST_F(SeedSourceTest, InstalledSourceCountsReseedsFromOneUntilTheClockReturns) {
  SetSeedSource(SplitMixSeeds(0));
  Reseed();
  EXPECT_EQ(CurrentSeed(), 0x7B1DCDAFu);
  Draw();  // draws move the seed but not the count of reseeds
  Reseed();
  EXPECT_EQ(CurrentSeed(), 0xA1B965F4u);

  // A fresh source starts its count again.
  SetSeedSource(SplitMixSeeds(0));
  Reseed();
  EXPECT_EQ(CurrentSeed(), 0x7B1DCDAFu);

  // With the clock back, two reseeds a few instructions apart differ (nanosecond clock).
  SetSeedSource({});
  Reseed();
  const std::uint32_t first = CurrentSeed();
  for (int i = 0; i < 1000 && CurrentSeed() == first; ++i) Reseed();
  EXPECT_NE(CurrentSeed(), first);
}

}  // namespace
}  // namespace velmora
