// The force model's random generator: a 32-bit linear congruential generator reseeded at
// every force evaluation. Each run (and each thread of a run) owns one; nothing of it is
// global, so runs on several threads never share a seed.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

// The low 32 bits of CLOCK_MONOTONIC in nanoseconds (a millisecond tick if that clock
// cannot be read): the window's seed at every evaluation.
std::uint32_t ClockSeed();

// SplitMix64's output for key under seed: neighbouring keys and neighbouring seeds land far
// apart over the whole 64-bit range. Studies derive each grid point's run seed from it.
std::uint64_t SplitMix64(std::uint64_t seed, std::uint64_t key);

// Its low 32 bits: the seed of one force evaluation.
std::uint32_t SplitMixSeed(std::uint64_t seed, std::uint64_t key);

// The keys of one particle's evaluations are (i - 1) × 2^17 + j, j = 1, 2, …: a particle
// takes at most 100001 evaluations, fewer than 2^17, so the keys of two particles never meet.
inline constexpr int kParticleKeyBits = 17;

// Any other source of seeds, one value per reseed (tests use fixed sequences).
using SeedSource = std::function<std::uint32_t()>;

class RandomGenerator {
 public:
  // Reseeds from the clock.
  RandomGenerator() = default;
  // Reseeds from source; the particle number plays no part. An empty source is the clock.
  explicit RandomGenerator(SeedSource source);
  // The reproducible streams of a seeded run: evaluation j of particle i reseeds with
  // SplitMixSeed(seed, (i - 1) × 2^17 + j), so each particle's noise is a function of the
  // seed and its own number alone, whichever particles run before it or beside it.
  static RandomGenerator ForSeed(std::uint64_t seed);

  // Particle i (from 1) is released: its evaluations count from 1 again.
  void StartParticle(int i);
  // Replaces the seed with the next one of the source.
  void Reseed();
  // seed = seed × 134775813 + 1 (mod 2^32); returns seed × 2^-32, in [0, 1).
  long double Draw() {
    m_seed = m_seed * kMultiplier + 1u;  // modulo 2^32 by unsigned wrap-around
    return m_seed * kTwoToMinus32;
  }

  std::uint32_t Seed() const { return m_seed; }
  void SetSeed(std::uint32_t seed) { m_seed = seed; }

 private:
  static constexpr std::uint32_t kMultiplier = 134775813u;  // 0x08088405
  static constexpr long double kTwoToMinus32 = 1.0L / 4294967296.0L;

  std::uint32_t m_seed = 0;
  bool m_keyed = false;
  std::uint64_t m_streamSeed = 0;
  std::uint64_t m_key = 0;  // the key of the last evaluation
  SeedSource m_source;
};

}  // namespace velmora
