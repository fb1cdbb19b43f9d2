// A seed source that gives the same seeds on every run, so that runs with Brownian
// motion repeat: a 32-bit linear congruential sequence (the constants of Numerical
// Recipes' ranqd1) from start, unrelated to the program's own generator.
#pragma once

#include <cstdint>

#include "model/RandomGenerator.h"

namespace velmora::testing {

inline SeedSource FixedSeeds(std::uint32_t start) {
  return [seed = start]() mutable { return seed = seed * 1664525u + 1013904223u; };
}

}  // namespace velmora::testing
