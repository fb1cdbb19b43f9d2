#include <gtest/gtest.h>

#include <cmath>

#include "model/Constants.h"
#include "model/Errors.h"
#include "model/FloatingPoint.h"
#include "model/Particle.h"
#include "ui/FieldConversion.h"

namespace velmora {
namespace {

// The diameter as the run forms it from the field's text: number × 1e-6, rounded to double.
double DiameterFromText(const char* text) {
  return Store(ParseRealField(text, '.') * kMetresPerMicron);
}

struct SlipCase {
  const char* diameterText;
  double expected;
  double tolerance;  // 0: exact
};

TEST(CcTest, RangesAndLimits) {
  const SlipCase cases[] = {
      {"1.0", 1.16632, 1e-15},
      {"10", 1, 0},              // 10 belongs to the top range
      {"20", 1, 0},
      {"1e6", 1, 0},
      {"9.999999", 1.016632, 1e-6},
      {"0.1", 2.928200, 1e-6},   // just below 0.1 after the trip through metres: lowest range
      {"0.05", 5.120252, 1e-6},
      {"0.10000001", 2.663198, 2e-6},  // middle range
      {"-1", -24.68, 0.01},      // negative diameters take the lowest range
  };
  for (const SlipCase& c : cases) {
    SCOPED_TRACE(c.diameterText);
    const double cc = Cc(DiameterFromText(c.diameterText));
    if (c.tolerance == 0) {
      EXPECT_EQ(cc, c.expected);
    } else {
      EXPECT_NEAR(cc, c.expected, c.tolerance);
    }
  }
}

TEST(CcTest, MicronValueEqualToDoubleTenthTakesTheMiddleRange) {
  // The limit 0.1 is held in extended precision, just below the double nearest to 0.1,
  // so a micrometre value equal to that double is "above 0.1".
  double d = 1e-7;
  for (int i = 0; i < 8 && Store(d * kMicronsPerMetre) < 0.1; ++i) d = std::nextafter(d, 1.0);
  ASSERT_EQ(Store(d * kMicronsPerMetre), 0.1);
  EXPECT_NEAR(Cc(d), 2.6632, 1e-12);
}

struct SlipErrorCase {
  const char* diameterText;
  const char* message;
};

TEST(CcTest, ErrorsOfZeroAndLargeNegativeDiameters) {
  const SlipErrorCase cases[] = {
      {"0", "Floating point division by zero"},
      {"-121.4", "Floating point overflow"},
      {"-1000", "Floating point overflow"},
      {"-1e30", "Floating point overflow"},
  };
  for (const SlipErrorCase& c : cases) {
    SCOPED_TRACE(c.diameterText);
    try {
      Cc(DiameterFromText(c.diameterText));
      ADD_FAILURE() << "no error";
    } catch (const MathError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Just inside the double range the factor is a large negative number, not an error.
  EXPECT_LT(Cc(DiameterFromText("-121.3")), -1e300);
}

TEST(CcTest, RelaxationTimeAndTimeStepDifferByTen) {
  for (const char* text : {"1.0", "0.1", "0.05", "3.7", "25"}) {
    SCOPED_TRACE(text);
    const double d = DiameterFromText(text);
    const double tau = RelaxationTime(d, 1000);
    const double dt = TimeStep(d, 1000);
    EXPECT_NEAR(tau / dt, 10, 10 * 4e-16);
  }
  const double d = DiameterFromText("1.0");
  EXPECT_NEAR(RelaxationTime(d, 1000), 3.57986e-6, 1e-11);
  EXPECT_NEAR(TimeStep(d, 1000), 3.579865e-7, 1e-12);
}

}  // namespace
}  // namespace velmora
