/*
 * Supplies the seeds that Reseed hands to the linear congruential generator. A keyed run derives
 * each one from its stream seed and a running key by SplitMix64; any other run takes the next
 * value of its source or, with none, the clock.
 */
#include "model/RandomGenerator.h"

#include <time.h>

#include <utility>

#include "model/Constants.h"

namespace velmora {

// 100000 steps plus one keeps a particle's keys below the next particle's base of i × 2^17.
static_assert(kStepsPerParticle + 1 < (1L << kParticleKeyBits),
              "a particle's evaluations must stay within its own keys");

std::uint32_t ClockSeed() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
    const std::uint64_t ns = std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
    return static_cast<std::uint32_t>(ns);
  }
  // Millisecond tick as the fallback clock.
  if (clock_gettime(CLOCK_REALTIME, &ts) == 0)
    return static_cast<std::uint32_t>(std::uint64_t(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
  // With both clocks unreadable, every evaluation gets seed 0.
  return 0;
}

std::uint64_t SplitMix64(std::uint64_t seed, std::uint64_t key) {
  // All arithmetic modulo 2^64 by unsigned wrap-around.
  std::uint64_t z = seed + key * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::uint32_t SplitMixSeed(std::uint64_t seed, std::uint64_t key) {
  return static_cast<std::uint32_t>(SplitMix64(seed, key));
}

RandomGenerator::RandomGenerator(SeedSource source) : m_source(std::move(source)) {}

RandomGenerator RandomGenerator::ForSeed(std::uint64_t seed) {
  RandomGenerator generator;
  generator.m_keyed = true;
  generator.m_streamSeed = seed;
  return generator;
}

void RandomGenerator::StartParticle(int i) {
  m_key = static_cast<std::uint64_t>(i - 1) << kParticleKeyBits;
}

void RandomGenerator::Reseed() {
  // The key is bumped before use, so particle i's first evaluation takes key (i - 1) × 2^17 + 1.
  if (m_keyed) m_seed = SplitMixSeed(m_streamSeed, ++m_key);
  else m_seed = m_source ? m_source() : ClockSeed();
}

}  // namespace velmora
