#include "text/NumberFormat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include <cfloat>
#include <cmath>
#include <string>

namespace velmora {
namespace {

std::string FileNumber(double value) {
  char field[kFileFieldWidth];
  FormatFileNumber(value, field);
  return std::string(field, kFileFieldWidth);
}

TEST(FormatFileNumberTest, FifteenDigitsAndFourExponentDigits) {
  const struct {
    double value;
    const char* field;
  } kCases[] = {
      {0.0, " 0.00000000000000E+0000"},
      {-0.0, " 0.00000000000000E+0000"},
      {1.0, " 1.00000000000000E+0000"},
      {0.005, " 5.00000000000000E-0003"},
      {-1e-7, "-1.00000000000000E-0007"},
      {7.4999e-6, " 7.49990000000000E-0006"},
      {1.0 / 3.0, " 3.33333333333333E-0001"},
      {-2.0 / 3.0, "-6.66666666666667E-0001"},
      {123456789012345678.0, " 1.23456789012346E+0017"},
      // The binary value is 9.99999999999999644..., its 16th digit carries into a new
      // leading digit and exponent. (9.999999999999995 is 9.99999999999999467... in
      // binary and stays below.)
      {9.999999999999996, " 1.00000000000000E+0001"},
      {9.999999999999995, " 9.99999999999999E+0000"},
      {-9.9999999999999996e-100, "-1.00000000000000E-0099"},
      {1e-300, " 1.00000000000000E-0300"},
      {1e300, " 1.00000000000000E+0300"},
      {-DBL_MAX, "-1.79769313486232E+0308"},
      {DBL_MIN, " 2.22507385850720E-0308"},
      {5e-324, " 4.94065645841247E-0324"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(FileNumber(c.value), c.field);
  }
}

// Reference: the exact binary value rounded to 15 digits by the C library, laid out as a field.
std::string ReferenceField(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%+.14E", value);  // "+d.ddddddddddddddE-dd[d]"
  std::string field(text);
  field[0] = value < 0 ? '-' : ' ';
  const std::size_t e = field.find('E');
  std::string exponent = field.substr(e + 2);
  return field.substr(0, e + 2) + std::string(4 - exponent.size(), '0') + exponent;
}

TEST(FormatFileNumberTest, AgreesWithCorrectRoundingAcrossMagnitudes) {
  // Random values over the range a run writes and beyond, plus values near 15-digit
  // halfway points, where a fast path could round the wrong way.
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  char field[kFileFieldWidth];
  for (int i = 0; i < 200000; ++i) {
    const int exponent = int(random() % 60) - 40;
    double value = unit(random) * std::pow(10.0, exponent);
    if (i % 3 == 0) {  // d.dddddddddddddd5 · 10^e: a 16th digit of exactly 5, then rounded
      const double digits = std::floor(unit(random) * 1e14) + 0.5;
      value = digits / 1e14 * std::pow(10.0, exponent);
    }
    if (i % 2) value = -value;
    FormatFileNumber(value, field);
    ASSERT_EQ(std::string(field, kFileFieldWidth), ReferenceField(value)) << value;
  }
}

// Every binary exponent, where the decimal exponent is first estimated: powers of two and
// their neighbours on both sides.
TEST(FormatFileNumberTest, AgreesWithCorrectRoundingAtEveryBinaryExponent) {
  char field[kFileFieldWidth];
  for (int e = -1074; e <= 1023; ++e) {
    const double power = std::ldexp(1.0, e);
    for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e308),
                               -power * 1.5}) {
      if (value == 0 || !std::isfinite(value)) continue;
      FormatFileNumber(value, field);
      ASSERT_EQ(std::string(field, kFileFieldWidth), ReferenceField(value)) << value;
    }
  }
}

// Values whose exact binary value lies within 1e-5 of a 15-digit halfway point: the
// extended product that scales them to 15 integer digits rounds to the halfway point itself,
// and rounding that to even goes the wrong way in every case here, below and above the half.
// Only the exact conversion may decide them.
TEST(FormatFileNumberTest, ValuesWithinATinyFractionOfAHalfRoundAsToCharsDoes) {
  const struct {
    double value;
    const char* exact;  // its leading 22 digits
  } kCases[] = {
      {0x1.80fe88cff163fp-18, "5.736861751819805000025e-06"},
      {0x1.b81f8f6bc4ea8p-26, "2.561854676927794999970e-08"},
      {0x1.fc4ff2174f116p-24, "1.183506771377914999968e-07"},
      {0x1.6239d5c7addbap-31, "6.443331918014774999915e-10"},
      {0x1.5ca08c336e408p-32, "3.170745360839425000041e-10"},
      {0x1.94c8f7f5dc743p-14, "9.650827254661674999957e-05"},
      {0x1.904c063dba095p-14, "9.543823486135785000035e-05"},
      {0x1.2ddafe7de949ap-8, "4.605948573872665000040e-03"},
      {0x1.30bd56937a42dp-7, "9.299914620855965000090e-03"},
      {0x1.5b7962ed7641cp-1, "6.786604800100834999910e-01"},
      {0x1.4751ef7e038dcp-1, "6.392969933820285000081e-01"},
  };
  for (const auto& c : kCases) {
    for (const double value : {c.value, -c.value}) {
      SCOPED_TRACE(c.exact);
      char digits[64];
      std::to_chars_result result =
          std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 21);
      ASSERT_EQ(std::string(digits + (value < 0), result.ptr), c.exact);
      // "[-]d.ddddddddddddddde-dd", laid out as a field.
      result = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                             std::chars_format::scientific, 14);
      const std::string text(digits, result.ptr);
      const std::string exponent = text.substr(text.find('e') + 2);
      const std::string expected = (value < 0 ? "-" : " ") + text.substr(0, 16) + "E" +
                                   text[17] + std::string(4 - exponent.size(), '0') + exponent;
      EXPECT_EQ(FileNumber(value), expected);
    }
  }
}

TEST(FormatFileNumberTest, NonFiniteValuesStillFillOneField) {
  char field[kFileFieldWidth + 1];
  field[kFileFieldWidth] = '#';  // guard byte: nothing may be written past the field
  for (const double value : {INFINITY, -INFINITY, NAN}) {
    FormatFileNumber(value, field);
    EXPECT_EQ(field[kFileFieldWidth], '#');
    EXPECT_EQ(std::string(field, kFileFieldWidth).find_first_of("0123456789"), std::string::npos);
  }
}

// The reader's fast path takes back exactly what strtod makes of a written field, and takes
// nothing where a digit is missing: the eight-at-a-time check must see every position.
TEST(ParseFileNumberTest, ReadsWrittenFieldsAndRefusesAnyOtherCharacterInADigitsPlace) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  for (int i = 0; i < 20000; ++i) {
    // Values a run writes; the fast path leaves exponents beyond ±8 to the general parser.
    const double written = unit(random) * std::pow(10.0, int(random() % 16) - 8) * (i % 2 ? -1 : 1);
    char field[kFileFieldWidth + 1];
    FormatFileNumber(written, field);
    field[kFileFieldWidth] = '\r';
    const std::size_t start = field[0] == ' ' ? 1 : 0;
    double value = 0;
    std::size_t length = 0;
    ASSERT_TRUE(ParseFileNumber(field + start, sizeof field - start, value, length));
    EXPECT_EQ(value, std::strtod(std::string(field, kFileFieldWidth).c_str(), nullptr));
    EXPECT_EQ(length, kFileFieldWidth - start);
  }
  // A field that ends where the characters available end: the delimiter that would close
  // it is not there to see (a reader's buffer may end there, the field going on in the next
  // read), so the fast path takes nothing and leaves it to the general parser.
  for (const char* field : {"1.23456789012345E-0007 ", "-1.23456789012345E-0007 "}) {
    SCOPED_TRACE(field);
    const std::size_t fieldLength = std::strlen(field) - 1;
    double value = 0;
    std::size_t length = 0;
    EXPECT_FALSE(ParseFileNumber(field, fieldLength, value, length));
    EXPECT_TRUE(ParseFileNumber(field, fieldLength + 1, value, length));
    EXPECT_EQ(length, fieldLength);
  }
  const std::string good = "1.23456789012345E-0007 ";
  for (std::size_t at = 0; at + 1 < good.size(); ++at) {
    if (good[at] < '0' || good[at] > '9') continue;
    for (const char other : {'/', ':', 'a', ' ', '\x80', '\xb9'}) {
      std::string text = good;
      text[at] = other;
      double value = 0;
      std::size_t length = 0;
      EXPECT_FALSE(ParseFileNumber(text.data(), text.size(), value, length))
          << "'" << other << "' at " << at;
    }
  }
  // The marks between the digits and the delimiter after the field: each is checked on its
  // own, whatever the others are.
  const std::pair<std::size_t, char> marks[] = {
      {1, ','}, {16, 'e'}, {16, 'D'}, {17, '*'}, {17, ' '}, {17, '0'},
      {22, 'x'}, {22, '0'}, {22, '-'}, {22, '\x80'}};
  for (const auto& [at, other] : marks) {
    std::string text = good;
    text[at] = other;
    double value = 0;
    std::size_t length = 0;
    EXPECT_FALSE(ParseFileNumber(text.data(), text.size(), value, length))
        << "'" << other << "' at " << at;
  }
}

TEST(FormatStepLineTest, TwoFieldsThenCarriageReturnLineFeed) {
  char line[kStepLineLength];
  FormatStepLine(0.0, 0.005, line);
  EXPECT_EQ(std::string(line, kStepLineLength),
            " 0.00000000000000E+0000 5.00000000000000E-0003\r\n");
  FormatStepLine(-7.25e-6, 0.0099, line);
  EXPECT_EQ(std::string(line, kStepLineLength),
            "-7.25000000000000E-0006 9.90000000000000E-0003\r\n");
}

// The height captions of the main view: the release height y0 (a stored double) plus and
// minus half the window W, computed in extended precision.
TEST(FormatCaptionNumberTest, HeightWindowCaptions) {
  const struct {
    double ratio;
    long double window;
    const char* minY;
    const char* maxY;
  } kCases[] = {
      {0.5, 2e-7L, "0.0049999", "0.0050001"},
      {0.5, 1e-8L, "0.004999995", "0.005000005"},
      {0.001, 2e-7L, "9.9E-6", "1.01E-5"},
      {0.0001, 2e-7L, "9E-7", "1.1E-6"},
      {0.0, 2e-7L, "-1E-7", "1E-7"},
      {0.0, 1e-8L, "-5E-9", "5E-9"},
  };
  constexpr long double kGapHeight = 0.01L;  // m
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.maxY);
    const double y0 = static_cast<double>(c.ratio * kGapHeight);
    EXPECT_EQ(FormatCaptionNumber(static_cast<long double>(y0) - c.window / 2, '.'), c.minY);
    EXPECT_EQ(FormatCaptionNumber(static_cast<long double>(y0) + c.window / 2, '.'), c.maxY);
  }
}

TEST(FormatCaptionNumberTest, GeneralFormWithSeparator) {
  const struct {
    long double value;
    char separator;
    const char* text;
  } kCases[] = {
      {0.0L, '.', "0"},
      {-0.0L, ',', "0"},
      {0.0049999L, ',', "0,0049999"},
      {1.01e-5L, ',', "1,01E-5"},
      {-123.456L, ',', "-123,456"},
      {100.0L, '.', "100"},
      {0.1L, '.', "0.1"},
      {1.0L / 3.0L, '.', "0.333333333333333"},
      {2.0L / 3.0L, '.', "0.666666666666667"},
      {9.9999999999999999L, '.', "10"},  // the 16th digit carries
      {0.0001L, '.', "0.0001"},          // smallest fixed form
      {0.00009999L, '.', "9.999E-5"},
      {999999999999999.0L, '.', "999999999999999"},  // largest fixed form
      {1e15L, '.', "1E15"},
      {-1234567890123456789.0L, '.', "-1.23456789012346E18"},
      {1e-300L, '.', "1E-300"},
      {1e4000L, '.', "1E4000"},  // beyond double, within extended
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatCaptionNumber(c.value, c.separator), c.text);
  }
}

}  // namespace
}  // namespace velmora
