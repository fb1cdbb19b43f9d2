/*
 * Tests the field parsers: ParseIntegerField for 32-bit integers in decimal or hexadecimal, and
 * ParseRealField for long double values with a given decimal separator. Accepted texts are
 * compared with expected values. Rejected ones must throw ConvertError with a message that quotes
 * the whole text. Real values are checked bit for bit, sign of zero included, against strtold_l in
 * the C locale, over hand-picked and random cases.
 */
#include "text/FieldConversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model/Errors.h"

namespace velmora {
namespace {

// ---------------------------------------------------------------- integer fields

struct IntegerCase {
  const char* text;
  std::int32_t value;
};

// Hexadecimal digits are read as a 32-bit pattern, so $FFFFFFFF is -1 and $80000000 is INT_MIN. A
// leading minus then negates that value, which gives 1 for -$FFFFFFFF. Only blanks may come before
// the sign.
TEST(ParseIntegerFieldTest, AcceptsDecimalAndHexadecimalTexts) {
  const IntegerCase cases[] = {
      {"100", 100},
      {" 100", 100},
      {"   +100", 100},
      {"-0", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"000000000002147483647", INT_MAX},
      {"$64", 100},
      {"x64", 100},
      {"X64", 100},
      {"0x64", 100},
      {"0X64", 100},
      {"$fF", 255},
      {" -$64", -100},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$7FFFFFFF", INT_MAX},
      {"$80000000", INT_MIN},
      {"-$80000000", INT_MIN},  // negation wraps in 32 bits
      {"$000000000001", 1},     // leading zeros are not significant
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, ParseIntegerField(c.text));
  }
}

// Decimal texts must lie within the int32 range, while hexadecimal ones may have at most 32
// significant bits. Tabs and trailing blanks count as malformed, and so do a sign after $, a
// prefix with no digits, and texts such as 00x1 or 0x 1.
TEST(ParseIntegerFieldTest, RejectsMalformedAndOutOfRangeTexts) {
  const char* const cases[] = {
      "",           " ",          "+",           "-",         "100 ",        "1 00",
      "\t100",      "100\t",      "--1",         "+-1",       "1.0",         "1e3",
      "2147483648", "-2147483649", "99999999999999999999",   "$100000000",  "$",
      "0x",         "x",          "$-1",         "$G",        "00x1",        "0x 1",
      "1,000",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseIntegerField(text), ConvertError);
  }
}

TEST(ParseIntegerFieldTest, MessageQuotesTheWholeText) {
  try {
    ParseIntegerField(" 100 ");
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ("' 100 ' is not a valid integer value", e.what());
  }
}

// ---------------------------------------------------------------- real fields

// The reference: glibc's correctly rounded conversion in the "C" locale.
long double Reference(std::string text) {
  // Built once and kept, so the reference ignores whatever locale the process has set.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtold_l(text.c_str(), nullptr, c);
}

// Equal to the last bit, including the sign of zero.
::testing::AssertionResult SameValue(long double expected, long double actual) {
  // Equality alone would let 0.0 pass against -0.0, and comparing signbit tells them apart.
  if (expected == actual && std::signbit(expected) == std::signbit(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << std::hexfloat << "expected " << expected << ", got " << actual;
}

struct RealCase {
  std::string text;
  long double value;
};

// Unlike integer fields, blanks may surround the number. Digits may be missing on either side of
// the point or after the exponent letter, so 2e and 2e- both read as 2. Exponents of up to four
// significant digits are read in full, so 1e-4999 underflows to zero rather than failing.
TEST(ParseRealFieldTest, AcceptsTheFieldSyntax) {
  const RealCase cases[] = {
      {"1.0", 1.0L},
      {"1000", 1000.0L},
      {"1e3", 1000.0L},
      {"1E+3", 1000.0L},
      {"1e-3", Reference("1e-3")},
      {" 0.5 ", 0.5L},
      {"5.", 5.0L},
      {".5", 0.5L},
      {".", 0.0L},
      {"-.", -0.0L},
      {"2e", 2.0L},
      {"2e-", 2.0L},
      {".e7", 0.0L},
      {"-2.5e+1", -25.0L},
      {"  +7  ", 7.0L},
      {"1e500", Reference("1e500")},
      {"1e0500", Reference("1e500")},
      {"1e-4999", 0.0L},  // the exponent's fourth digit is read, the value underflows
      {"0e4999", 0.0L},
      {"1e4932", Reference("1e4932")},
      {"1" + std::string(4000, '0'), Reference("1e4000")},
      {"0." + std::string(5000, '0') + "1", 0.0L},
      {std::string(30, '0') + "12.5", 12.5L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_TRUE(SameValue(c.value, ParseRealField(c.text, '.')));
  }
}

// Exponents past 4999 are refused even when the mantissa is zero. So are values that overflow long
// double, such as 1e4933 or a 1 followed by 5000 zeros.
TEST(ParseRealFieldTest, RejectsMalformedAndOverflowingTexts) {
  const std::string cases[] = {
      "",       " ",        "+",      "-",      "e3",      "1 e3",    "1.2.3",
      "--1",    "+-1",      "1e--3",  "1e3e",   "1,000",   "\t1",     "1\t",
      "1\t ",   "0x10",     "inf",    "nan",    "1e5000",  "1e-5000", "0e5000",
      "1e4933", "-1e4933",  "1e4999", "1.2e4932", "1" + std::string(5000, '0'),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_THROW(ParseRealField(text, '.'), ConvertError);
  }
}

TEST(ParseRealFieldTest, MessageQuotesTheWholeText) {
  try {
    ParseRealField(" 1,5 ", '.');
    FAIL() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_STREQ("' 1,5 ' is not a valid floating point value", e.what());
  }
}

// With ',' as the separator the point is refused outright, and 1,000 reads as one, not a thousand,
// because no grouping is recognised.
TEST(ParseRealFieldTest, CommaSeparatorReplacesThePoint) {
  EXPECT_THROW(ParseRealField("0.5", ','), ConvertError);
  EXPECT_THROW(ParseRealField("1.0", ','), ConvertError);
  EXPECT_EQ(0.5L, ParseRealField("0,5", ','));
  EXPECT_EQ(1.0L, ParseRealField("1,000", ','));
  EXPECT_TRUE(SameValue(Reference("0.1"), ParseRealField("0,1", ',')));
}

// The text is rounded once, straight to long double. The double nearest 0.1 lies above that value,
// so widening a double would give a different, larger result.
TEST(ParseRealFieldTest, OneTenthIsTheExtendedValue) {
  const long double tenth = ParseRealField("0.1", '.');
  EXPECT_TRUE(SameValue(0.1L, tenth));
  EXPECT_NE(static_cast<long double>(0.1), tenth);
  EXPECT_LT(tenth, static_cast<long double>(0.1));
}

TEST(ParseRealFieldTest, HardCasesAreCorrectlyRounded) {
  const std::string cases[] = {
      "0.1", "0.2", "0.3", "2.5e-7", "1.225", "9.81", "1.8e-5", "6.5e-8",
      "3.14159265358979323846264338327950288",
      "9223372036854775807",            // 2^63 - 1, exact
      "9999999999999999999",            // 19 digits, exact
      "18446744073709551615",           // 2^64 - 1, exact, 20 digits
      "12345678901234567891",           // a 20th digit 1, past the fast digits: exact
      "1.2345678901234567891",          // the same digits with a point
      "18446744073709551617",           // halfway above 2^64: even neighbour
      "18446744073709551617.00000000000000000000001",  // just above halfway
      "18446744073709551619",           // halfway: rounds up to even
      "36893488147419103237e-1",        // halfway, 20 digits
      "1e27", "1e28", "1e-27", "1e-28", "123456789012345678e-27",
      "1234567890123456789e27", "1234567890123456789e-27",
      "100000000000000000000000000000",
      "1.18973149535723176502e4932",    // largest finite
      "3.64519953188247460253e-4951",   // smallest subnormal
      "1e-4951", "2e-4951",
      "4.9406564584124654e-324", "2.2250738585072011e-308",
      "0.000000000000000000000000000001",
      "1234567890123456789012345678901234567890123456789012345678901234567890e-40",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(SameValue(Reference(text), ParseRealField(text, '.')));
  }
}

// A fixed seed keeps failures reproducible. Each text has 1 to 24 digits, a point at any of the
// count plus one places (ends included) and an exponent from -40 to 40: the digits 407 with the
// point at 1 and exponent -12 give 4.07e-12. ASSERT stops at the first mismatch.
TEST(ParseRealFieldTest, RandomDigitStringsMatchTheReference) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> digitCount(1, 24);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int n = 0; n < 5000; ++n) {
    std::string mantissa;
    const int count = digitCount(random);
    for (int d = 0; d < count; ++d) mantissa.push_back(static_cast<char>('0' + digit(random)));
    const auto point = static_cast<std::size_t>(random() % (mantissa.size() + 1));
    mantissa.insert(point, 1, '.');
    const std::string text = mantissa + "e" + std::to_string(exponent(random));
    SCOPED_TRACE(text);
    ASSERT_TRUE(SameValue(Reference(text), ParseRealField(text, '.')));
  }
}

}  // namespace
}  // namespace velmora
