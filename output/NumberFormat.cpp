#include "output/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  // The shortest form of std::to_chars would be faster, but it gives up to 17 digits; the
  // precision form rounds the exact binary value to 15 digits, correctly, in integers.
  // Its layout is "d.ddddddddddddddde+dd" with 2 or 3 exponent digits.
  char digits[32];
  const std::to_chars_result result =
      std::to_chars(digits, digits + sizeof(digits), std::fabs(value),
                    std::chars_format::scientific, kFileSignificantDigits - 1);
  constexpr int kMantissaLength = kFileSignificantDigits + 1;  // with the point
  const char* exponent = digits + kMantissaLength + 2;         // past "e" and its sign
  const int exponentLength = static_cast<int>(result.ptr - exponent);

  out[0] = value < 0 ? '-' : ' ';
  std::memcpy(out + 1, digits, kMantissaLength);
  out[kMantissaLength + 1] = 'E';
  out[kMantissaLength + 2] = digits[kMantissaLength + 1];
  char* outExponent = out + kMantissaLength + 3;
  const int padding = kFileExponentDigits - exponentLength;  // double exponents fit in 3
  std::memset(outExponent, '0', padding);
  std::memcpy(outExponent + padding, exponent, exponentLength);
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

}  // namespace velmora
