// The program's one random generator: a 32-bit linear congruential generator reseeded
// from a clock at every force evaluation. Its seed is the one global of the program.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

// The seed source: the default reads the low 32 bits of CLOCK_MONOTONIC in nanoseconds
// (a millisecond tick if that clock cannot be read). A run may install another source,
// e.g. a reproducible sequence; an empty function restores the clock.
using SeedSource = std::function<std::uint32_t()>;
void SetSeedSource(SeedSource source);
std::uint32_t ClockSeed();

// A reproducible source: the k-th seed it gives (k = 1, 2, …) is the low 32 bits of
// SplitMix64 of seed and k, which spreads neighbouring k and neighbouring seeds over the
// whole 32-bit range.
std::uint32_t SplitMixSeed(std::uint64_t seed, std::uint64_t k);
SeedSource SplitMixSeeds(std::uint64_t seed);

// Replaces the seed with the source's next value.
void Reseed();
// seed = seed × 134775813 + 1 (mod 2^32); returns seed × 2^-32, in [0, 1).
long double Draw();

std::uint32_t CurrentSeed();
void SetSeed(std::uint32_t seed);

}  // namespace velmora
