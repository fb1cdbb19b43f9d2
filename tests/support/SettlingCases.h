// Settling without noise, shared by the engines' tests: each diameter (µm) is released at a
// ratio of the gap just high enough to settle until its time limit, so that the rounding of
// its height stays far below its fall.
#pragma once

namespace velmora::testing {

struct SettlingCase {
  const char* diameter;
  const char* ratio;
};

inline constexpr SettlingCase kSettlingCases[] = {
    {"0.05", "3e-8"}, {"1.0", "2.5e-4"}, {"10", "0.95"}};

}  // namespace velmora::testing
