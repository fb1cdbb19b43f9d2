// Philox4x32-10, the counter-based generator of Salmon, Moraes, Dror and Shaw, "Parallel
// random numbers: as easy as 1, 2, 3" (SC11): ten rounds of two 32 × 32 → 64-bit
// multiplications over a 128-bit counter, with a 64-bit key bumped by two Weyl constants
// between rounds. Output is a pure function of (counter, key), so any number of the stream
// can be had without the ones before it.
//
// The fast engine keys it by (seed, particle, step):
//   key     = (seed low 32 bits, seed high 32 bits)
//   counter = (particle low 32 bits, particle high 32 bits, step, 0)
// with particle counted from 1 within the run and step the number of the time step within the
// particle (1 for its first step). One call gives the four words of one step's Brownian pair,
// so a particle's noise depends on nothing but the seed, its number and the step: not on the
// batch it runs in, the thread, nor the range of particles a run covers.
//
// This is the scalar reference; the engine's vector form lives in FastEngineSimd.cpp.
#pragma once

#include <array>
#include <cstdint>

namespace velmora {

using PhiloxCounter = std::array<std::uint32_t, 4>;
using PhiloxKey = std::array<std::uint32_t, 2>;

inline constexpr std::uint32_t kPhiloxMultiplier0 = 0xD2511F53u;
inline constexpr std::uint32_t kPhiloxMultiplier1 = 0xCD9E8D57u;
inline constexpr std::uint32_t kPhiloxWeyl0 = 0x9E3779B9u;  // golden ratio, 2^32 / phi
inline constexpr std::uint32_t kPhiloxWeyl1 = 0xBB67AE85u;  // sqrt(3) - 1, times 2^32
inline constexpr int kPhiloxRounds = 10;

// One round: the two products' high halves are mixed with the other two words and the
// key; their low halves move to the odd positions.
constexpr PhiloxCounter PhiloxRound(const PhiloxCounter& c, const PhiloxKey& k) {
  const std::uint64_t p0 = std::uint64_t{kPhiloxMultiplier0} * c[0];
  const std::uint64_t p1 = std::uint64_t{kPhiloxMultiplier1} * c[2];
  return {static_cast<std::uint32_t>(p1 >> 32) ^ c[1] ^ k[0], static_cast<std::uint32_t>(p1),
          static_cast<std::uint32_t>(p0 >> 32) ^ c[3] ^ k[1], static_cast<std::uint32_t>(p0)};
}

constexpr PhiloxCounter Philox4x32(PhiloxCounter counter, PhiloxKey key) {
  for (int round = 0; round < kPhiloxRounds; ++round) {
    if (round > 0) {
      key[0] += kPhiloxWeyl0;  // modulo 2^32 by unsigned wrap-around
      key[1] += kPhiloxWeyl1;
    }
    counter = PhiloxRound(counter, key);
  }
  return counter;
}

constexpr PhiloxKey PhiloxSeedKey(std::uint64_t seed) {
  return {static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
}

// The four words of particle's step (both counted from 1).
constexpr PhiloxCounter PhiloxStepWords(std::uint64_t seed, std::uint64_t particle,
                                        std::uint32_t step) {
  return Philox4x32({static_cast<std::uint32_t>(particle),
                     static_cast<std::uint32_t>(particle >> 32), step, 0},
                    PhiloxSeedKey(seed));
}

// Uniform numbers of 53 bits from two words, low word first: k = the top 53 bits of
// (high << 32 | low). u1 = (k + 1)·2^-53 lies in (0, 1], so that ln(u1) is finite, and
// u2 = k·2^-53 in [0, 1). Both are exact in a double.
inline constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;

constexpr std::uint64_t PhiloxTop53(std::uint32_t low, std::uint32_t high) {
  return ((std::uint64_t{high} << 32) | low) >> 11;
}
constexpr double UniformAboveZero(std::uint32_t low, std::uint32_t high) {
  return static_cast<double>(PhiloxTop53(low, high) + 1) * kTwoToMinus53;
}
constexpr double UniformBelowOne(std::uint32_t low, std::uint32_t high) {
  return static_cast<double>(PhiloxTop53(low, high)) * kTwoToMinus53;
}

// The Brownian pair of one step by the basic Box–Muller transform: words 0 and 1 give the
// radius's u1, words 2 and 3 the angle's u2; eta_x = r·cos(2·pi·u2), eta_y = r·sin(2·pi·u2),
// r = sqrt(-2·ln u1). With the C library's functions: the reference that the engine's
// vectorised logarithm, sine and cosine are checked against (they agree to a few ulp).
struct NormalPair {
  double x;
  double y;
};
NormalPair BoxMullerPair(const PhiloxCounter& words);

}  // namespace velmora
