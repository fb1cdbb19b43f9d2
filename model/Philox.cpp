/*
 * Forms one step's normal pair from four Philox words: u1 in (0, 1] keeps the logarithm finite,
 * and u2 in [0, 1) sets the angle.
 */
#include "model/Philox.h"

#include <cmath>

#include "model/Constants.h"

namespace velmora {

NormalPair BoxMullerPair(const PhiloxCounter& words) {
  const double u1 = UniformAboveZero(words[0], words[1]);
  const double u2 = UniformBelowOne(words[2], words[3]);
  const double r = std::sqrt(-2 * std::log(u1));
  const double angle = static_cast<double>(kTwoPi) * u2;
  return {r * std::cos(angle), r * std::sin(angle)};
}

}  // namespace velmora
