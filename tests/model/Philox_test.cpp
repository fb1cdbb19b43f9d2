#include <gtest/gtest.h>

#include <cmath>

#include "model/Philox.h"

namespace velmora {
namespace {

// The known-answer vectors of Philox4x32-10 from the authors' distribution (Random123,
// tests/kat_vectors): counter, key and output words, all zeros, all ones, and digits of pi.
struct KnownAnswer {
  PhiloxCounter counter;
  PhiloxKey key;
  PhiloxCounter output;
};
constexpr KnownAnswer kKnownAnswers[] = {
    {{0x00000000, 0x00000000, 0x00000000, 0x00000000},
     {0x00000000, 0x00000000},
     {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
    {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
     {0xffffffff, 0xffffffff},
     {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
    {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
     {0xa4093822, 0x299f31d0},
     {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
};

TEST(PhiloxTest, ReproducesThePublishedKnownAnswers) {
  for (const KnownAnswer& k : kKnownAnswers) {
    EXPECT_EQ(Philox4x32(k.counter, k.key), k.output) << std::hex << k.counter[0];
  }
}

TEST(PhiloxTest, KeysByParticleAndStepWithTheSeedAsKey) {
  // The contract that lets anyone re-run a particle: the seed's halves are the key, the
  // particle's the counter's first two words, the step its third.
  constexpr std::uint64_t kSeed = 0x299f31d0a4093822u;
  constexpr std::uint64_t kParticle = 0x85a308d3243f6a88u;
  EXPECT_EQ(PhiloxStepWords(kSeed, kParticle, 0x13198a2e),
            Philox4x32({0x243f6a88, 0x85a308d3, 0x13198a2e, 0}, {0xa4093822, 0x299f31d0}));
}

TEST(PhiloxTest, UniformNumbersKeepZeroOutOfTheLogarithm) {
  struct Case {
    std::uint32_t low, high;
    double aboveZero, belowOne;
  };
  const Case cases[] = {
      {0, 0, 0x1p-53, 0},                                  // u1 never 0
      {0xffffffff, 0xffffffff, 1, 1 - 0x1p-53},             // u2 never 1
      {0x000007ff, 0, 0x1p-53, 0},                          // the low 11 bits are dropped
      {0x00000800, 0, 0x2p-53, 0x1p-53},
      {0, 0x80000000, 0.5 + 0x1p-53, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.high) + ":" + std::to_string(c.low));
    EXPECT_EQ(UniformAboveZero(c.low, c.high), c.aboveZero);
    EXPECT_EQ(UniformBelowOne(c.low, c.high), c.belowOne);
  }
  // The largest radius: u1 = 2^-53 gives r = sqrt(106·ln 2).
  const NormalPair widest = BoxMullerPair({0, 0, 0, 0});
  EXPECT_DOUBLE_EQ(widest.x, std::sqrt(106 * std::log(2.0)));
  EXPECT_EQ(widest.y, 0);
}

}  // namespace
}  // namespace velmora
