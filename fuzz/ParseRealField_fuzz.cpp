// ParseRealField against a reference written from the field rules: the reference grammar
// decides valid or invalid, and the value of a valid text must be its digits correctly
// rounded to the extended format (strtold_l in the C locale on the normalised text).
// Input: the first byte picks the decimal separator ('.' or ','), the rest is the text.
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/Errors.h"
#include "text/FieldConversion.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The normalised text ("-123.45e-67") of a valid field, or nothing for an invalid one.
struct Reference {
  bool valid = false;
  std::string normal;
};

Reference Expect(std::string_view text, char separator) {
  Reference r;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string sign;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++];
  std::string integer, fraction;
  while (i < text.size() && IsDigit(text[i])) integer += text[i++];
  bool separatorSeen = false;
  if (i < text.size() && text[i] == separator) {
    separatorSeen = true;
    ++i;
    while (i < text.size() && IsDigit(text[i])) fraction += text[i++];
  }
  if (integer.empty() && !separatorSeen) return r;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    while (i < text.size() && IsDigit(text[i])) digits += text[i++];
    // Digits are read while the exponent is below 500, so the text is valid exactly when
    // all digits but the last still make less than 500 (prefix values never decrease).
    if (!digits.empty()) {
      const std::string head = digits.substr(0, digits.size() - 1);
      const std::size_t firstNonZero = head.find_first_not_of('0');
      const std::string significant =
          firstNonZero == std::string::npos ? "" : head.substr(firstNonZero);
      if (significant.size() > 3 || (!significant.empty() && std::stol(significant) >= 500))
        return r;
      exponent = (significant.empty() ? 0 : std::stol(significant)) * 10 + (digits.back() - '0');
    }
    if (negative) exponent = -exponent;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return r;
  r.valid = true;
  r.normal = sign + (integer.empty() ? "0" : integer) + "." + fraction + "e" +
             std::to_string(exponent);
  return r;
}

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

[[noreturn]] void Fail(const char* what, std::string_view text, char separator) {
  std::fprintf(stderr, "%s: separator '%c', text '%.*s'\n", what, separator,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char separator = (data[0] & 1) ? ',' : '.';
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  Reference expected = Expect(text, separator);
  long double want = 0;
  if (expected.valid) {
    want = strtold_l(expected.normal.c_str(), nullptr, CLocale());
    // A value beyond the extended range makes the text invalid.
    if (std::isinf(want)) expected.valid = false;
  }

  long double got = 0;
  bool valid = true;
  try {
    got = velmora::ParseRealField(text, separator);
  } catch (const velmora::ConvertError& error) {
    valid = false;
    // what() is a C string: a text holding a NUL shows up to it.
    const std::string message =
        "'" + std::string(text) + "' is not a valid floating point value";
    if (error.what() != message.substr(0, message.find('\0')))
      Fail("wrong message", text, separator);
  }
  if (valid != expected.valid) Fail(valid ? "accepted an invalid text" : "rejected a valid text",
                                    text, separator);
  if (valid && (got != want || std::signbit(got) != std::signbit(want)))
    Fail("value is not the correctly rounded one", text, separator);
  return 0;
}
