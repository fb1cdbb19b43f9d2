/*
 * Appends a period to a non-empty message whose last byte sorts above '.' in code order.
 */
#include "text/ErrorText.h"

namespace velmora {

std::string ErrorBoxText(const std::string& message) {
  if (message.empty()) return message;
  // Read unsigned, so a last byte of 128 or more also gets the period.
  const unsigned char last = static_cast<unsigned char>(message.back());
  if (last > '.') return message + ".";
  return message;
}

}  // namespace velmora
