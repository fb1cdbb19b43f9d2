// The runner's numbers for scripts to read: the fates file's and the summary's heights.
#pragma once

#include <charconv>
#include <string>

namespace velmora {

// Shortest text that reads back as the same double.
inline std::string ShortestDecimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace velmora
