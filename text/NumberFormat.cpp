#include "text/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/DecimalDigits.h"

namespace velmora {

namespace {

constexpr int kFileSignificantDigits = 15;
constexpr int kFileExponentDigits = 4;
constexpr int kCaptionSignificantDigits = 15;
// Widest exponent a caption's value can have in fixed form: 0.0001 <= |v| < 1e15.
constexpr int kCaptionFixedMinExponent = -3;
constexpr int kCaptionFixedMaxExponent = 15;

constexpr char kFileZero[] = " 0.00000000000000E+0000";
static_assert(sizeof(kFileZero) - 1 == kFileFieldWidth);

// Infinity and NaN never reach a file (the arithmetic raises an error first); should one
// get here anyway it still fills exactly one field, which the reader then rejects.
void FormatNonFinite(double value, char* out) {
  std::memset(out, ' ', kFileFieldWidth);
  out[0] = std::signbit(value) ? '-' : ' ';
  std::memcpy(out + 1, std::isnan(value) ? "NAN" : "INF", 3);
}


// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// value (below 100^pairs) as 2·pairs digits with leading zeros.
inline void WriteDigitPairs(std::uint32_t value, int pairs, char* out) {
  for (int i = pairs - 1; i >= 0; --i) {
    std::memcpy(out + 2 * i, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
}

// Writes "d.ddddddddddddddE±dddd" (22 characters) for a positive finite value by
// std::to_chars, which rounds the exact binary value to 15 digits correctly.
void FormatFileDigitsExact(double magnitude, char* out) {
  // Layout of to_chars: "d.ddddddddddddddde+dd" with 2 or 3 exponent digits.
  char digits[32];
  const std::to_chars_result result = std::to_chars(
      digits, digits + sizeof(digits), magnitude, std::chars_format::scientific,
      kFileSignificantDigits - 1);
  constexpr int kMantissaLength = kFileSignificantDigits + 1;  // with the point
  const char* exponent = digits + kMantissaLength + 2;         // past "e" and its sign
  const int exponentLength = static_cast<int>(result.ptr - exponent);
  std::memcpy(out, digits, kMantissaLength);
  out[kMantissaLength] = 'E';
  out[kMantissaLength + 1] = digits[kMantissaLength + 1];
  char* outExponent = out + kMantissaLength + 2;
  const int padding = kFileExponentDigits - exponentLength;  // double exponents fit in 3
  std::memset(outExponent, '0', padding);
  std::memcpy(outExponent + padding, exponent, exponentLength);
}

// The same text as FormatFileDigitsExact, about five times faster, for the values a run
// writes (1e-13 <= value < 1e15). The value scaled to 15 integer digits by one extended
// multiplication is off by less than 1e15 · 2^-64 < 1e-4 of a unit; when its fraction is
// that close to one half the rounding is left to the exact path. Returns false then, and
// for values outside that range.
bool FormatFileDigitsFast(double magnitude, char* out) {
  // The binary exponent e2 of magnitude = m·2^e2, m in [0.5, 1), from its bits (subnormals
  // come out far below the range and go to the exact path).
  std::uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1022;
  // Decimal exponent estimate, at most one too small: floor((e2 - 1) · log10(2)), which
  // (x · 78913) >> 18 gives exactly for |x| < 1650.
  int exponent = ((binaryExponent - 1) * 78913) >> 18;
  int scale = kFileSignificantDigits - 1 - exponent;
  if (scale < 1 || scale > kMaxExactPowerOfTen) return false;
  long double scaled = magnitude * kExactPowersOfTen[scale];
  if (scaled >= 1e15L) {
    --scale;
    ++exponent;
    scaled = magnitude * kExactPowersOfTen[scale];
  }
  // Nearest integer in the current (nearest) rounding mode: FISTP without the control
  // word switch that a truncating conversion needs, which would stall the FPU.
  long long nearest;
  asm("fistpll %0" : "=m"(nearest) : "t"(scaled) : "st");
  const long double fraction = scaled - nearest;  // in [-0.5, 0.5], exact
  if (0.5L - std::fabs(fraction) < 1e-4L) return false;
  std::uint64_t digits = static_cast<std::uint64_t>(nearest);
  if (digits == 1000000000000000ull) {  // 9.99…95 rounds up to the next decade
    digits = 100000000000000ull;
    ++exponent;
  }
  // Two digits at a time, in two independent halves: "d." then 6 and 8 digits.
  const auto lead = static_cast<unsigned>(digits / 100000000000000ull);
  const std::uint64_t rest = digits % 100000000000000ull;
  out[0] = char('0' + lead);
  out[1] = '.';
  WriteDigitPairs(static_cast<std::uint32_t>(rest / 100000000), 3, out + 2);
  WriteDigitPairs(static_cast<std::uint32_t>(rest % 100000000), 4, out + 8);
  out[16] = 'E';
  out[17] = exponent < 0 ? '-' : '+';
  WriteDigitPairs(static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent), 2, out + 18);
  return true;
}

}  // namespace

void FormatFileNumber(double value, char* out) {
  if (value == 0) {  // -0.0 too: the field has no negative zero
    std::memcpy(out, kFileZero, kFileFieldWidth);
    return;
  }
  if (!std::isfinite(value)) {
    FormatNonFinite(value, out);
    return;
  }
  out[0] = value < 0 ? '-' : ' ';
  if (!FormatFileDigitsFast(std::fabs(value), out + 1)) FormatFileDigitsExact(std::fabs(value), out + 1);
}

void FormatStepLine(double x, double y, char* out) {
  FormatFileNumber(x, out);
  FormatFileNumber(y, out + kFileFieldWidth);
  out[2 * kFileFieldWidth] = '\r';
  out[2 * kFileFieldWidth + 1] = '\n';
}

std::string FormatCaptionNumber(long double value, char decimalSeparator) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

  // "d.ddddddddddddddde+dd": the extended value rounded once to 15 digits.
  char text[48];
  std::snprintf(text, sizeof(text), "%.*Le", kCaptionSignificantDigits - 1, std::fabs(value));
  char digits[kCaptionSignificantDigits];
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, kCaptionSignificantDigits - 1);
  int digitCount = kCaptionSignificantDigits;
  while (digitCount > 1 && digits[digitCount - 1] == '0') --digitCount;
  // e of 0.d1d2... x 10^e is one more than the exponent of d1.d2... x 10^(e-1).
  const int scientificExponent = std::atoi(text + kCaptionSignificantDigits + 2);
  const int e = scientificExponent + 1;

  std::string caption;
  if (value < 0) caption += '-';
  if (e >= kCaptionFixedMinExponent && e <= kCaptionFixedMaxExponent) {
    if (e > 0) {
      for (int i = 0; i < e; ++i) caption += i < digitCount ? digits[i] : '0';
      if (digitCount > e) {
        caption += decimalSeparator;
        caption.append(digits + e, digits + digitCount);
      }
    } else {
      caption += '0';
      caption += decimalSeparator;
      caption.append(-e, '0');
      caption.append(digits, digits + digitCount);
    }
  } else {
    caption += digits[0];
    if (digitCount > 1) {
      caption += decimalSeparator;
      caption.append(digits + 1, digits + digitCount);
    }
    caption += 'E';
    caption += std::to_string(scientificExponent);  // "-6": a sign only when negative
  }
  return caption;
}

namespace {

// Eight decimal digits at p as a number, all at once in one 64-bit word; false if any of
// the eight characters is not a digit.
bool EightDigits(const char* p, std::uint32_t& number) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  // Each byte 0x30 to 0x39: its high half is 3, and still 3 after adding 6.
  const std::uint64_t high = word & 0xf0f0f0f0f0f0f0f0u;
  const std::uint64_t highAfterSix = (word + 0x0606060606060606u) & 0xf0f0f0f0f0f0f0f0u;
  if ((high | (highAfterSix >> 4)) != 0x3333333333333333u) {
    return false;
  }
  word -= 0x3030303030303030u;
  word = word * 10 + (word >> 8);  // pairs of digits
  word = (((word & 0x000000ff000000ffu) * (100 + (1000000ull << 32))) +
          (((word >> 16) & 0x000000ff000000ffu) * (1 + (10000ull << 32)))) >> 32;
  number = static_cast<std::uint32_t>(word);
  return true;
}

}  // namespace

bool ParseFileNumber(const char* text, std::size_t available, double& value,
                     std::size_t& length) {
  // The field as the reader meets it: the blank that stands for a plus sign is a
  // separator, so the text starts at the minus sign or at the first digit.
  constexpr std::size_t kUnsignedLength = kFileFieldWidth - 1;
  constexpr std::size_t kExponentMark = kFileSignificantDigits + 1;  // past "d." and 14 digits
  static_assert(kExponentMark + 2 + kFileExponentDigits == kUnsignedLength);
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  const std::size_t at = text[0] == '-' ? 1 : 0;
  // One character past the field must be in the buffer: the delimiter.
  if (available < at + kUnsignedLength + 1) return false;
  const char* f = text + at;
  if (!isDigit(f[0]) || f[1] != '.' || f[kExponentMark] != 'E' ||
      (f[kExponentMark + 1] != '+' && f[kExponentMark + 1] != '-') ||
      static_cast<unsigned char>(f[kUnsignedLength]) > ' ') {
    return false;
  }
  // The 14 digits after the point as 8 and the last 6 of an overlapping 8.
  static_assert(kExponentMark == 16);
  std::uint32_t first, second;
  if (!EightDigits(f + 2, first) || !EightDigits(f + 8, second)) return false;
  const std::uint64_t mantissa = std::uint64_t(f[0] - '0') * 100000000000000ull +
                                 std::uint64_t(first) * 1000000 + second % 1000000;
  const char* e = f + kExponentMark + 2;
  static_assert(kFileExponentDigits == 4);
  if (!isDigit(e[0]) || !isDigit(e[1]) || !isDigit(e[2]) || !isDigit(e[3])) return false;
  int exponent = (e[0] - '0') * 1000 + (e[1] - '0') * 100 + (e[2] - '0') * 10 + (e[3] - '0');
  if (f[kExponentMark + 1] == '-') exponent = -exponent;
  // 15 digits are an exact integer in double, and one multiplication or division by an
  // exact power of ten rounds once, correctly (SSE double arithmetic).
  const int scale = exponent - (kFileSignificantDigits - 1);
  if (scale < -kMaxExactDoublePowerOfTen || scale > kMaxExactDoublePowerOfTen) return false;
  double result = static_cast<double>(mantissa);
  result = scale < 0 ? result / kExactDoublePowersOfTen[-scale]
                     : result * kExactDoublePowersOfTen[scale];
  value = at ? -result : result;
  length = at + kUnsignedLength;
  return true;
}

}  // namespace velmora
