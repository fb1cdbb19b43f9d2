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

void SetSeedSource(SeedSource source) { g_source = std::move(source); }

void Reseed() { g_seed = g_source ? g_source() : ClockSeed(); }

long double Draw() {
  g_seed = g_seed * kMultiplier + 1u;  // modulo 2^32 by unsigned wrap-around
  return g_seed * kTwoToMinus32;
}

std::uint32_t CurrentSeed() { return g_seed; }
void SetSeed(std::uint32_t seed) { g_seed = seed; }

}  // namespace velmora
