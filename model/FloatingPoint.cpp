#include "model/FloatingPoint.h"

namespace velmora::fp_detail {

void Raise(std::uint32_t flags) {
  // An error leaves the flags clean for the next operation.
  ClearFloatingPointErrors();
  // When a check finds more than one flag, they come from one chain of operations: an
  // invalid operation leaves a quiet NaN, which raises nothing further; a division by
  // zero or an overflow leaves an infinity, which can go on to an invalid operation
  // (inf - inf, inf × 0) and, after an overflow, to a division by zero (x / (1 / inf)),
  // but never to an overflow. So the first error is the overflow, else the division.
  if (flags & kOverflow) throw MathError("Floating point overflow");
  if (flags & kDivideByZero) throw MathError("Floating point division by zero");
  throw MathError("Invalid floating point operation");
}

}  // namespace velmora::fp_detail
