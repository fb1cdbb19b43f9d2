#include "model/BoxMullerAngle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace velmora {
namespace {

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

double FromStep(std::int64_t k) { return std::ldexp(static_cast<double>(k), -32); }

void ExpectLibraryBits(double u2) {
  const BoxMullerDirection fast = BoxMullerAngle(u2);
  const BoxMullerDirection library = LibraryBoxMullerAngle(u2);
  EXPECT_TRUE(SameBits(fast.sine, library.sine))
      << "u2 = " << u2 << ": sine " << fast.sine << " against " << library.sine;
  EXPECT_TRUE(SameBits(fast.cosine, library.cosine))
      << "u2 = " << u2 << ": cosine " << fast.cosine << " against " << library.cosine;
}

// Where the evaluation changes its ways: each eighth of a turn (the quarter chosen for the
// reduction changes there), each quarter (one of the two values nearly vanishes), the
// library's change from its series to its table at a reduced angle of 0.1484375, and the
// first and last steps of the turn.
TEST(BoxMullerAngleTest, EqualsTheLibraryWhereTheEvaluationChangesItsWays) {
  const std::int64_t eighth = std::int64_t{1} << 29;
  // 0.1484375 / (pi/2) of a quarter turn, in steps of 2^-32 turns.
  const auto seriesEnd = static_cast<std::int64_t>(0.1484375 / (M_PI / 2) * (eighth * 2));
  for (std::int64_t e = 0; e <= 8; ++e) {
    for (std::int64_t offset = -40; offset <= 40; ++offset) {
      const std::int64_t k = e * eighth + offset;
      if (k >= 0 && k < (std::int64_t{1} << 32)) ExpectLibraryBits(FromStep(k));
    }
  }
  for (std::int64_t quarter = 0; quarter <= 4; ++quarter) {
    for (const std::int64_t side : {-1, 1}) {
      for (std::int64_t offset = -40; offset <= 40; ++offset) {
        const std::int64_t k = quarter * 2 * eighth + side * (seriesEnd + offset);
        if (k >= 0 && k < (std::int64_t{1} << 32)) ExpectLibraryBits(FromStep(k));
      }
    }
  }
}

// A spread of angles over the whole turn; velmora_angle_check tries them all.
TEST(BoxMullerAngleTest, EqualsTheLibraryOnASpreadOfAngles) {
  std::mt19937 draw(20261217);
  int fast = 0;
  for (int i = 0; i < 200000; ++i) {
    const double u2 = FromStep(draw());
    ExpectLibraryBits(u2);
    const AngleTrace trace = TraceBoxMullerAngle(u2);
    fast += !trace.sine.fromLibrary + !trace.cosine.fromLibrary;
    if (::testing::Test::HasFailure()) return;
  }
  // The point of the fast evaluation: the library is asked for a small share of values.
  EXPECT_GT(fast, 2 * 200000 * 8 / 10);
}

// The margins are there to keep the library out of the way: on a fixed sample of angles, each
// evaluation leaves no more values to the library than when the margins were measured. A
// wider margin asks it more often; a narrower one asks it less, and lowering these counts
// with it needs velmora_angle_check --all first.
TEST(BoxMullerAngleTest, TheMarginsLeaveNoMoreValuesToTheLibraryThanMeasured) {
  std::mt19937 draw(20261218);
  int asked[4] = {};
  for (int i = 0; i < 1000000; ++i) {
    const AngleTrace trace = TraceBoxMullerAngle(FromStep(draw()));
    for (const AngleTraceValue& value : {trace.sine, trace.cosine})
      if (value.kernel != AngleKernel::None && value.fromLibrary)
        ++asked[static_cast<int>(value.kernel)];
  }
  const int measured[4] = {2361, 4521, 38244, 14575};  // by AngleKernel
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE("kernel " + std::to_string(k));
    EXPECT_LE(asked[k], measured[k]);
  }
}

// Numbers the run never draws still get the library's values.
TEST(BoxMullerAngleTest, OtherNumbersGoToTheLibrary) {
  for (const double u2 : {0.1, 1.0 / 3, std::ldexp(1.0, -40), 0.0, 1.0, 1.5, -0.25}) {
    SCOPED_TRACE(u2);
    ExpectLibraryBits(u2);
  }
  const AngleTrace trace = TraceBoxMullerAngle(0.1);
  EXPECT_TRUE(trace.sine.fromLibrary && trace.cosine.fromLibrary);
  for (const AngleTraceValue& value : {trace.sine, trace.cosine}) {
    EXPECT_EQ(value.kernel, AngleKernel::None);
    EXPECT_EQ(value.node, -1);
  }
}

// The trace says why a value came from the library: too near a rounding boundary for its
// evaluation. A margin is in units in the last place, at most one half.
TEST(BoxMullerAngleTest, TraceMarginsAreWithinHalfAUnit) {
  std::mt19937 draw(7);
  int sure = 0, unsure = 0;
  for (int i = 0; i < 20000; ++i) {
    const AngleTrace trace = TraceBoxMullerAngle(FromStep(draw()));
    for (const AngleTraceValue& value : {trace.sine, trace.cosine}) {
      ASSERT_NE(value.kernel, AngleKernel::None);
      ASSERT_GE(value.margin, 0);
      ASSERT_LE(value.margin, 0.5);
      (value.fromLibrary ? unsure : sure) += 1;
      if (value.fromLibrary) {
        EXPECT_LT(value.margin, 0.1);
      }
    }
  }
  EXPECT_GT(unsure, 0);
  EXPECT_GT(sure, unsure);
}

}  // namespace
}  // namespace velmora
