// Exact powers of ten and the "C" locale: what every decimal conversion of the program
// (the file fields, the captions, the field texts) builds on.
#pragma once

#include <locale.h>

#include <array>

namespace velmora {

// 10^27 = 2^27 · 5^27 and 5^27 < 2^64, so 10^0 .. 10^27 are all exact in the 64-bit
// significand of the extended format. A product or quotient of two exact values rounds
// once, hence correctly.
inline constexpr int kMaxExactPowerOfTen = 27;
inline constexpr long double kExactPowersOfTen[kMaxExactPowerOfTen + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// The same powers in double, where 10^22 is the largest exact one.
inline constexpr int kMaxExactDoublePowerOfTen = 22;
inline constexpr std::array<double, kMaxExactDoublePowerOfTen + 1> kExactDoublePowersOfTen = [] {
  std::array<double, kMaxExactDoublePowerOfTen + 1> powers{};
  for (int i = 0; i <= kMaxExactDoublePowerOfTen; ++i)
    powers[i] = static_cast<double>(kExactPowersOfTen[i]);
  return powers;
}();

// The "C" locale, for the C library's conversions (strtod_l, strtold_l), so that neither
// the user's settings nor the process's locale can change how a number reads.
inline locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

}  // namespace velmora
