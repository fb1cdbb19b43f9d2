// ParseIntegerField against a reference written from the field rules: leading blanks, an
// optional sign, then decimal digits in the 32-bit range or a hexadecimal prefix with up to
// 8 significant digits whose 32 bits are a signed value; nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "model/Errors.h"
#include "text/FieldConversion.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string WithoutLeadingZeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "" : std::string(digits.substr(first));
}

std::optional<std::int32_t> Expect(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view rest = text.substr(i);
  if (rest.empty()) return std::nullopt;

  bool allDigits = true;
  for (char c : rest) allDigits = allDigits && IsDigit(c);
  if (allDigits) {
    const std::string significant = WithoutLeadingZeros(rest);
    if (significant.size() > 10) return std::nullopt;
    long long value = significant.empty() ? 0 : std::stoll(significant);
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }

  for (std::string_view prefix : {"$", "x", "X", "0x", "0X"}) {
    if (rest.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = rest.substr(prefix.size());
    if (digits.empty()) continue;
    bool allHex = true;
    for (char c : digits) allHex = allHex && IsHexDigit(c);
    if (!allHex) continue;
    const std::string significant = WithoutLeadingZeros(digits);
    if (significant.size() > 8) return std::nullopt;
    std::uint32_t bits = significant.empty() ? 0 : std::stoul(significant, nullptr, 16);
    if (negative) bits = ~bits + 1;  // the sign negates the 32-bit value, modulo 2^32
    return static_cast<std::int32_t>(bits);
  }
  return std::nullopt;
}

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: text '%.*s'\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Expect(text);
  try {
    const std::int32_t got = velmora::ParseIntegerField(text);
    if (!expected) Fail("accepted an invalid text", text);
    if (got != *expected) Fail("wrong value", text);
  } catch (const velmora::ConvertError& error) {
    if (expected) Fail("rejected a valid text", text);
    // what() is a C string: a text holding a NUL shows up to it.
    const std::string message = "'" + std::string(text) + "' is not a valid integer value";
    if (error.what() != message.substr(0, message.find('\0'))) Fail("wrong message", text);
  }
  return 0;
}
