// The only conversions of field text to numbers. Both are pure functions of the text
// (and, for reals, of the decimal separator); an invalid text throws ConvertError with
// the field's whole text in the message.
#pragma once

#include <cstdint>
#include <string_view>

#ifdef VELMORA_COUNT_CONVERSIONS
#include <map>
#include <string>
#endif

namespace velmora {

// Leading blanks (code 32 only), an optional sign, then decimal digits or a hexadecimal
// prefix ("$", "x", "X", "0x", "0X") with up to 8 significant hex digits read as a signed
// 32-bit value. Nothing may follow.
// Error: "'<text>' is not a valid integer value".
std::int32_t ParseIntegerField(std::string_view text);

// Blanks, optional sign, mantissa with the decimal separator, optional exponent, blanks.
// Returns the value correctly rounded to the 80-bit extended format.
// Error: "'<text>' is not a valid floating point value".
long double ParseRealField(std::string_view text, char decimalSeparator);

#ifdef VELMORA_COUNT_CONVERSIONS
// Only in a test build that compiles this file with VELMORA_COUNT_CONVERSIONS (never the
// programs): every call of either conversion counted by its text, so a test can see how often
// a run converts each field. Safe to call from any thread.
struct ConversionCounts {
  std::map<std::string, int> integer;  // ParseIntegerField's calls by text
  std::map<std::string, int> real;     // ParseRealField's calls by text
};
ConversionCounts CountedConversions();
void ResetConversionCounts();
#endif

}  // namespace velmora
