#include "model/FloatingPoint.h"

namespace velmora::fp_detail {

void Raise(std::uint32_t flags) {
  // An error leaves the flags clean for the next operation.
  ClearFloatingPointErrors();
  if (flags & kInvalid) throw MathError("Invalid floating point operation");
  if (flags & kDivideByZero) throw MathError("Floating point division by zero");
  throw MathError("Floating point overflow");
}

}  // namespace velmora::fp_detail
