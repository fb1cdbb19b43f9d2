// Detection of the three floating-point errors the program reports. The hardware's
// sticky exception flags (x87 status word for the extended arithmetic, MXCSR for SSE)
// are cleared at the start of an operation and tested where a result is stored, so a
// failing term throws before it stores anything. Underflow, denormals and inexact
// results stay silent.
#pragma once

#include <cstdint>

#include "model/Errors.h"

namespace velmora {

namespace fp_detail {
inline constexpr std::uint32_t kInvalid = 0x01;
inline constexpr std::uint32_t kDivideByZero = 0x04;
inline constexpr std::uint32_t kOverflow = 0x08;
inline constexpr std::uint32_t kErrors = kInvalid | kDivideByZero | kOverflow;

[[noreturn]] void Raise(std::uint32_t flags);

inline std::uint32_t ReadFlags() {
  std::uint16_t x87;
  std::uint32_t sse;
  asm volatile("fnstsw %0" : "=am"(x87));
  asm volatile("stmxcsr %0" : "=m"(sse));
  return (x87 | sse) & kErrors;
}
}  // namespace fp_detail

inline void ClearFloatingPointErrors() {
  std::uint32_t sse;
  asm volatile("fnclex");
  asm volatile("stmxcsr %0" : "=m"(sse));
  sse &= ~0x3fu;
  asm volatile("ldmxcsr %0" : : "m"(sse));
}

// Throws MathError if an error flag is up. value is passed only to tie the test to the
// computation of the value: the flags are read after it exists.
inline void CheckFloatingPoint(long double value) {
  asm volatile("" : : "f"(value));
  const std::uint32_t flags = fp_detail::ReadFlags();
  if (flags) fp_detail::Raise(flags);
}

// Rounds an extended result to double, the way every named quantity is stored, and
// reports an error of its computation or of the rounding (overflow beyond double range).
inline double Store(long double value) {
  double stored = static_cast<double>(value);
  asm volatile("" : "+x"(stored));
  const std::uint32_t flags = fp_detail::ReadFlags();
  if (flags) fp_detail::Raise(flags);
  return stored;
}

}  // namespace velmora
