// The Output.plt reader on arbitrary bytes, against a reference written from the file
// rules: numbers are runs of at most 64 characters above code 32; each must be a sign,
// digits with an optional "." and an optional exponent, and reads as its value correctly
// rounded to double. Every outcome is the reference's pairs, then the end, "Invalid numeric
// input" or, for a number beyond the double range, the overflow error; no descriptor leaks.
// Input: if the first byte is odd, the bytes are placed just before the reader's 64 KiB
// buffer boundary (behind blanks), so numbers straddle a refill; the rest is the file.
#include <locale.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/Errors.h"
#include "output/TrajectoryFiles.h"
#include "support/Descriptors.h"
#include "support/TempDir.h"

namespace {

using velmora::testing::ProcessTempDir;

constexpr std::size_t kMaxNumberLength = 64;
constexpr std::size_t kReaderBufferBytes = 64 * 1024;

enum class End { Normal, Invalid, Overflow };

struct Outcome {
  std::vector<std::pair<double, double>> pairs;
  End end = End::Normal;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumber(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissaDigits = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i) ++mantissaDigits;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && IsDigit(t[i]); ++i) ++mantissaDigits;
  if (mantissaDigits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    if (i == exponentStart) return false;
  }
  return i == t.size();
}

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

struct ReferenceReader {
  const std::string& bytes;
  std::size_t at = 0;

  bool AtEnd() const { return at == bytes.size(); }
  // Returns false with end set when the number is an error.
  bool Number(double& value, End& end) {
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) <= 32) ++at;
    value = 0;
    if (at == bytes.size()) return true;
    std::string token;
    while (at < bytes.size() && token.size() < kMaxNumberLength &&
           static_cast<unsigned char>(bytes[at]) > 32)
      token += bytes[at++];
    if (!IsNumber(token)) {
      end = End::Invalid;
      return false;
    }
    value = strtod_l(token.c_str(), nullptr, CLocale());
    if (std::isinf(value)) {
      end = End::Overflow;
      return false;
    }
    return true;
  }
};

Outcome Expect(const std::string& bytes) {
  Outcome outcome;
  ReferenceReader reader{bytes};
  while (!reader.AtEnd()) {
    double x, y;
    if (!reader.Number(x, outcome.end) || !reader.Number(y, outcome.end)) return outcome;
    outcome.pairs.emplace_back(x, y);
  }
  return outcome;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool Same(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes;
  if (data[0] & 1) bytes.assign(kReaderBufferBytes - 1 - (data[0] >> 1), ' ');
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    FILE* file = std::fopen((ProcessTempDir() + "/Output.plt").c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) Fail("write");
    std::fclose(file);
  }

  const Outcome expected = Expect(bytes);
  const int descriptors = velmora::testing::OpenDescriptorCount();
  Outcome got;
  {
    velmora::OutputReader reader(ProcessTempDir());
    try {
      reader.OpenOutputForReading();
      while (!reader.EndOfOutput()) {
        double x = -1, y = -1;
        reader.ReadStepPair(x, y);
        got.pairs.emplace_back(x, y);
        if (got.pairs.size() > expected.pairs.size()) Fail("more pairs than the reference");
      }
      reader.CloseOutput();
    } catch (const velmora::InOutError& error) {
      if (error.Code() != 106 || std::strcmp(error.what(), "Invalid numeric input") != 0)
        Fail("unexpected input/output error");
      got.end = End::Invalid;
    } catch (const velmora::MathError& error) {
      if (std::strcmp(error.what(), "Floating point overflow") != 0) Fail("unexpected math error");
      got.end = End::Overflow;
    }
  }
  if (velmora::testing::OpenDescriptorCount() != descriptors) Fail("descriptor leaked");
  if (got.end != expected.end) Fail("outcome differs from the reference");
  if (got.pairs.size() != expected.pairs.size()) Fail("pair count differs from the reference");
  for (std::size_t i = 0; i < got.pairs.size(); ++i) {
    if (!Same(got.pairs[i].first, expected.pairs[i].first) ||
        !Same(got.pairs[i].second, expected.pairs[i].second))
      Fail("pair differs from the reference");
  }
  return 0;
}
