#include "text/FieldConversion.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#ifdef VELMORA_COUNT_CONVERSIONS
#include <mutex>
#endif

#include "model/Errors.h"
#include "text/DecimalDigits.h"

namespace velmora {

namespace {

constexpr char kBlank = ' ';  // code 32 only: a tab is not a blank in a field

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void ThrowInvalidInteger(std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void ThrowInvalidReal(std::string_view text) {
  throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// The exponent's digits are read until it reaches this value; one more digit is an error.
// Any exponent read is therefore below 5000, far from overflowing an int.
constexpr int kExponentReadLimit = 500;

// A uint64 holds any 19 decimal digits, and every uint64 is exact in the 64-bit
// significand of the extended format.
constexpr int kMaxFastDigits = 19;

// The slow path: glibc's conversion is correctly rounded for any number of digits.
// Its input is rebuilt from the validated parts ("<digits>e<power>", no sign) so neither
// the separator nor the process's locale can change its reading. Returns infinity where
// the value overflows.
long double ConvertDigits(std::string_view integerDigits, std::string_view fractionDigits,
                          long long exponent) {
  std::string normal;
  normal.reserve(integerDigits.size() + fractionDigits.size() + 24);
  normal.append(integerDigits);
  normal.append(fractionDigits);
  normal.push_back('e');
  char power[24];
  const long long scale = exponent - static_cast<long long>(fractionDigits.size());
  const auto end = std::to_chars(power, power + sizeof power, scale).ptr;
  normal.append(power, end);

  // The conversion may raise overflow or underflow flags; the arithmetic that follows
  // tests those flags, so the caller's state is put back as it was.
  std::fenv_t saved;
  std::feholdexcept(&saved);
  const long double value = strtold_l(normal.c_str(), nullptr, CLocale());
  std::fesetenv(&saved);
  return value;
}

// Both conversions start alike: leading blanks, then at most one sign. Returns whether
// the sign was "-" and leaves i on the first character after them.
bool SkipBlanksAndSign(std::string_view text, std::size_t& i) {
  while (i < text.size() && text[i] == kBlank) ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) return text[i++] == '-';
  return false;
}

#ifdef VELMORA_COUNT_CONVERSIONS
std::mutex g_countsLock;
ConversionCounts g_counts;

void Count(std::map<std::string, int> ConversionCounts::*kind, std::string_view text) {
  const std::lock_guard<std::mutex> hold(g_countsLock);
  ++(g_counts.*kind)[std::string(text)];
}
#endif

}  // namespace

#ifdef VELMORA_COUNT_CONVERSIONS
ConversionCounts CountedConversions() {
  const std::lock_guard<std::mutex> hold(g_countsLock);
  return g_counts;
}

void ResetConversionCounts() {
  const std::lock_guard<std::mutex> hold(g_countsLock);
  g_counts = {};
}
#endif

std::int32_t ParseIntegerField(std::string_view text) {
#ifdef VELMORA_COUNT_CONVERSIONS
  Count(&ConversionCounts::integer, text);
#endif
  std::size_t i = 0;
  const std::size_t n = text.size();
  const bool negative = SkipBlanksAndSign(text, i);
  if (i == n) ThrowInvalidInteger(text);

  bool hex = false;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hex = true;
    ++i;
  } else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) ThrowInvalidInteger(text);

  if (hex) {
    constexpr int kMaxHexDigits = 8;  // 32 bits
    std::uint32_t bits = 0;
    int significant = 0;
    for (; i < n; ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) ThrowInvalidInteger(text);
      if (significant > 0 || digit != 0) ++significant;
      if (significant > kMaxHexDigits) ThrowInvalidInteger(text);
      bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    // The 32 bits are a signed value; the sign then negates it modulo 2^32, so
    // "-$80000000" stays -2147483648.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }

  // Magnitude up to 2^31 (the negative limit); beyond that the text is out of range.
  constexpr std::uint64_t kMaxMagnitude = 2147483648u;
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    if (!IsDigit(text[i])) ThrowInvalidInteger(text);
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > kMaxMagnitude) ThrowInvalidInteger(text);
  }
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  if (magnitude == kMaxMagnitude) ThrowInvalidInteger(text);
  return static_cast<std::int32_t>(magnitude);
}

long double ParseRealField(std::string_view text, char decimalSeparator) {
#ifdef VELMORA_COUNT_CONVERSIONS
  Count(&ConversionCounts::real, text);
#endif
  std::size_t i = 0;
  const std::size_t n = text.size();
  const bool negative = SkipBlanksAndSign(text, i);

  // Mantissa. Up to 19 significant digits are gathered in a uint64 together with the
  // power of ten they stand for; a non-zero digit beyond those sends the value to the
  // slow path. Zeros beyond them only move the power (integer part) or drop out
  // (fraction part).
  std::uint64_t digits = 0;
  int significant = 0;
  long long power = 0;
  bool exact = true;

  const std::size_t integerBegin = i;
  for (; i < n && IsDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    if (significant < kMaxFastDigits) {
      digits = digits * 10 + static_cast<std::uint64_t>(digit);
      if (digits != 0) ++significant;
    } else {
      ++power;
      if (digit != 0) exact = false;
    }
  }
  const std::string_view integerDigits = text.substr(integerBegin, i - integerBegin);

  bool hasSeparator = false;
  std::string_view fractionDigits;
  if (i < n && text[i] == decimalSeparator) {
    hasSeparator = true;
    ++i;
    const std::size_t fractionBegin = i;
    for (; i < n && IsDigit(text[i]); ++i) {
      const int digit = text[i] - '0';
      if (significant < kMaxFastDigits) {
        digits = digits * 10 + static_cast<std::uint64_t>(digit);
        if (digits != 0) ++significant;
        --power;
      } else if (digit != 0) {
        exact = false;
      }
    }
    fractionDigits = text.substr(fractionBegin, i - fractionBegin);
  }
  if (integerDigits.empty() && !hasSeparator) ThrowInvalidReal(text);

  int exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    for (; i < n && IsDigit(text[i]) && exponent < kExponentReadLimit; ++i) {
      exponent = exponent * 10 + (text[i] - '0');
    }
    if (i < n && IsDigit(text[i])) ThrowInvalidReal(text);
    if (negativeExponent) exponent = -exponent;
  }

  while (i < n && text[i] == kBlank) ++i;
  if (i != n) ThrowInvalidReal(text);

  long double value;
  if (digits == 0 && exact) {
    value = 0.0L;
  } else {
    power += exponent;
    if (exact && power >= -kMaxExactPowerOfTen && power <= kMaxExactPowerOfTen) {
      const long double mantissa = static_cast<long double>(digits);
      value = power >= 0 ? mantissa * kExactPowersOfTen[power]
                         : mantissa / kExactPowersOfTen[-power];
    } else {
      value = ConvertDigits(integerDigits, fractionDigits, exponent);
      if (std::isinf(value)) ThrowInvalidReal(text);
    }
  }
  return negative ? -value : value;
}

}  // namespace velmora
