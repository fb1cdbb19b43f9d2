// Detection of the three floating-point errors the program reports, from the hardware's
// sticky exception flags. They are cleared at the start of an operation and tested where
// a result is stored, so a failing term throws before it stores anything. Underflow,
// denormals and inexact results stay silent.
//
// The model computes in x87 extended precision and rounds to double with the x87 store,
// so the x87 status word sees all of its own arithmetic: Store reads only that, which is
// cheap enough to run some twenty times per time step. The C library's ln, exp and sqrt
// may report their errors through SSE arithmetic instead, so results of those calls are
// tested with CheckFloatingPoint, which reads both the x87 status word and SSE's MXCSR.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "model/Errors.h"

namespace velmora {

namespace fp_detail {
inline constexpr std::uint32_t kInvalid = 0x01;
inline constexpr std::uint32_t kDivideByZero = 0x04;
inline constexpr std::uint32_t kOverflow = 0x08;
inline constexpr std::uint32_t kErrors = kInvalid | kDivideByZero | kOverflow;

[[noreturn]] void Raise(std::uint32_t flags);

inline std::uint32_t ReadExtendedFlags() {
  std::uint16_t x87;
  asm volatile("fnstsw %0" : "=am"(x87));
  return x87 & kErrors;
}

inline std::uint32_t ReadAllFlags() {
  std::uint32_t sse;
  asm volatile("stmxcsr %0" : "=m"(sse));
  return (ReadExtendedFlags() | sse) & kErrors;
}
}  // namespace fp_detail

inline void ClearFloatingPointErrors() {
  std::uint32_t sse;
  // FNCLEX costs some twenty cycles and the error flags are rarely up; the other x87 flags
  // (inexact, underflow, denormal) are never read.
  if (fp_detail::ReadExtendedFlags()) asm volatile("fnclex");
  asm volatile("stmxcsr %0" : "=m"(sse));
  // Writing MXCSR stalls the pipeline; its error flags are rarely up, so write it only then.
  if (sse & fp_detail::kErrors) {
    sse &= ~0x3fu;
    asm volatile("ldmxcsr %0" : : "m"(sse));
  }
}

// Throws MathError if an error flag is up, x87 or SSE. value is passed only to tie the
// test to the computation of the value: the flags are read after it exists.
inline void CheckFloatingPoint(long double value) {
  asm volatile("" : : "f"(value));
  const std::uint32_t flags = fp_detail::ReadAllFlags();
  if (flags) fp_detail::Raise(flags);
}

// Whether no error flag is up, x87 or SSE: a result computed with none up may be reused for
// the same arguments, as computing it again would raise none either.
inline bool ErrorFlagsClear() { return fp_detail::ReadAllFlags() == 0; }

// A function's last arguments and result on one thread, compared bit for bit. The run
// evaluates the same terms from the same fields at every step; the costly ones keep their
// last result, and only one computed with no error flag up (see ErrorFlagsClear).
template <typename Result, typename... Arguments>
class LastResult {
 public:
  bool Find(Result& result, Arguments... arguments) const {
    if (!valid_ || !Same(std::tuple<Arguments...>(arguments...), arguments_)) return false;
    result = result_;
    return true;
  }
  void Keep(Result result, Arguments... arguments) {
    valid_ = ErrorFlagsClear();
    arguments_ = std::tuple<Arguments...>(arguments...);
    result_ = result;
  }

 private:
  template <typename T>
  static bool SameBits(const T& a, const T& b) {
    // The 80-bit format's padding bytes are not part of its value.
    return std::memcmp(&a, &b, sizeof(T) == 16 ? 10 : sizeof(T)) == 0;
  }
  template <std::size_t... I>
  static bool SameAll(const std::tuple<Arguments...>& a, const std::tuple<Arguments...>& b,
                      std::index_sequence<I...>) {
    return (SameBits(std::get<I>(a), std::get<I>(b)) && ...);
  }
  static bool Same(const std::tuple<Arguments...>& a, const std::tuple<Arguments...>& b) {
    return SameAll(a, b, std::index_sequence_for<Arguments...>{});
  }

  bool valid_ = false;
  std::tuple<Arguments...> arguments_{};
  Result result_{};
};

// Rounds an extended result to double, the way every named quantity is stored, leaving
// any error of it to the next check in the same computation.
inline double RoundToDouble(long double value) { return static_cast<double>(value); }

// Rounds an extended result to double, the way every named quantity is stored, and
// reports an error of its computation or of the rounding (overflow beyond double range).
inline double Store(long double value) {
  double stored = static_cast<double>(value);
  asm volatile("" : "+x"(stored));
  const std::uint32_t flags = fp_detail::ReadExtendedFlags();
  if (flags) fp_detail::Raise(flags);
  return stored;
}

// Stores two results computed side by side with one test: neither is stored on an error.
inline void StorePair(long double first, long double second, double& firstOut,
                      double& secondOut) {
  double a = static_cast<double>(first);
  double b = static_cast<double>(second);
  asm volatile("" : "+x"(a), "+x"(b));
  const std::uint32_t flags = fp_detail::ReadExtendedFlags();
  if (flags) fp_detail::Raise(flags);
  firstOut = a;
  secondOut = b;
}

// Stores a + b of two finite doubles. The only error such a sum can have is an overflow
// when it is rounded to double (t + dt with a huge time step, say), and that shows in the
// result itself, so the test ignores whatever flags earlier work, such as the drawing,
// has left up.
inline double StoreFiniteSum(double a, double b) {
  const double sum = static_cast<double>(static_cast<long double>(a) + b);
  if (__builtin_isinf(sum)) fp_detail::Raise(fp_detail::kOverflow);
  return sum;
}

}  // namespace velmora
