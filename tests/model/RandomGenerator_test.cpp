#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>

#include "model/RandomGenerator.h"

namespace velmora {
namespace {

TEST(RandomGeneratorTest, SplitMixSeedIsTheLowHalfOfSplitMix64) {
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

// Evaluation j of particle i takes the key (i - 1) × 2^17 + j: particle 1 counts 1, 2, …
// as a run of one particle always has, and each particle starts its own count wherever
// and after whatever it is released.
TEST(RandomGeneratorTest, SeededStreamsAreKeyedByParticleAndEvaluation) {
  RandomGenerator random = RandomGenerator::ForSeed(0);
  random.Reseed();  // before any release: particle 1
  EXPECT_EQ(random.Seed(), 0x7B1DCDAFu);
  random.Draw();  // draws move the seed but not the count of evaluations
  random.Reseed();
  EXPECT_EQ(random.Seed(), 0xA1B965F4u);

  const struct {
    int particle;
    int evaluations;  // reseeds before the one checked
  } cases[] = {{1, 0}, {1, 2}, {2, 0}, {2, 99999}, {7, 5}, {1000000, 100000},
               {2147483647, 100000}};  // the largest particle number the field takes
  for (const auto& c : cases) {
    SCOPED_TRACE(c.particle);
    RandomGenerator alone = RandomGenerator::ForSeed(9);
    alone.StartParticle(c.particle);
    for (int j = 0; j < c.evaluations; ++j) alone.Reseed();
    alone.Reseed();
    const std::uint64_t key =
        (static_cast<std::uint64_t>(c.particle) - 1) * 131072 + c.evaluations + 1;
    EXPECT_EQ(alone.Seed(), SplitMixSeed(9, key));

    // The same particle after another has taken many evaluations.
    RandomGenerator after = RandomGenerator::ForSeed(9);
    after.StartParticle(c.particle > 1 ? c.particle - 1 : 2);
    for (int j = 0; j < 1000; ++j) after.Reseed();
    after.StartParticle(c.particle);
    for (int j = 0; j <= c.evaluations; ++j) after.Reseed();
    EXPECT_EQ(after.Seed(), alone.Seed());
  }
}

TEST(RandomGeneratorTest, OtherSourcesIgnoreTheParticleAndTheClockMoves) {
  std::uint32_t next = 40;
  RandomGenerator counted([&next] { return ++next; });
  counted.StartParticle(5);
  counted.Reseed();
  EXPECT_EQ(counted.Seed(), 41u);

  // Two clock reseeds a few instructions apart differ (nanosecond clock).
  RandomGenerator clock;
  clock.Reseed();
  const std::uint32_t first = clock.Seed();
  for (int i = 0; i < 1000 && clock.Seed() == first; ++i) clock.Reseed();
  EXPECT_NE(clock.Seed(), first);
}

// The seed is the low 32 bits of the counter's nanoseconds: read between two readings of the
// monotonic clock, it lies between their low halves (modulo 2^32, past a wrap as well).
TEST(RandomGeneratorTest, ClockSeedIsTheCountersNanosecondsBetweenTwoReadings) {
  const auto nanoseconds = [] {
    timespec ts;
    EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC, &ts), 0);
    return static_cast<std::uint32_t>(std::uint64_t(ts.tv_sec) * 1000000000u +
                                      std::uint64_t(ts.tv_nsec));
  };
  for (int i = 0; i < 100; ++i) {
    const std::uint32_t before = nanoseconds();
    const std::uint32_t seed = ClockSeed();
    const std::uint32_t after = nanoseconds();
    ASSERT_LE(std::uint32_t(seed - before), std::uint32_t(after - before))
        << before << " " << seed << " " << after;
  }
}

}  // namespace
}  // namespace velmora
