#include "model/RandomGenerator.h"

#include <time.h>

#include <utility>

namespace velmora {

namespace {

// The seed is the program's one global: the force model reseeds it at every evaluation
// and draws the two uniform numbers of the Brownian term from it.
std::uint32_t g_seed = 0;
SeedSource g_source;

constexpr long double kTwoToMinus32 = 1.0L / 4294967296.0L;
constexpr std::uint32_t kMultiplier = 134775813u;  // 0x08088405

}  // namespace

std::uint32_t ClockSeed() {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
    const std::uint64_t ns = std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
    return static_cast<std::uint32_t>(ns);
  }
  // Millisecond tick as the fallback clock.
  if (clock_gettime(CLOCK_REALTIME, &ts) == 0)
    return static_cast<std::uint32_t>(std::uint64_t(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
  return 0;
}

std::uint32_t SplitMixSeed(std::uint64_t seed, std::uint64_t k) {
  // All arithmetic modulo 2^64 by unsigned wrap-around.
  std::uint64_t z = seed + k * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z = z ^ (z >> 31);
  return static_cast<std::uint32_t>(z);
}

SeedSource SplitMixSeeds(std::uint64_t seed) {
  return [seed, k = std::uint64_t{0}]() mutable { return SplitMixSeed(seed, ++k); };
}

void SetSeedSource(SeedSource source) { g_source = std::move(source); }

void Reseed() { g_seed = g_source ? g_source() : ClockSeed(); }

long double Draw() {
  g_seed = g_seed * kMultiplier + 1u;  // modulo 2^32 by unsigned wrap-around
  return g_seed * kTwoToMinus32;
}

std::uint32_t CurrentSeed() { return g_seed; }
void SetSeed(std::uint32_t seed) { g_seed = seed; }

}  // namespace velmora
