#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/Constants.h"
#include "model/Errors.h"
#include "model/FloatingPoint.h"
#include "model/ForceModel.h"
#include "model/Particle.h"
#include "support/FakeHost.h"
#include "text/FieldConversion.h"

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

// Bit-exact values across the middle and top ranges of Cc, each worked out once by hand in
// exact rational arithmetic, rounding every operation to 64 bits and every stored
// quantity to 53, in the order the model forms them. The last bit of Cc, of the time step
// and of tau depends on that order (λ/d or 2.52·λ/d rounded to double first, or d·ρ
// formed before d·d, each change some of these).
TEST(ParticleTest, SlipCorrectionTimeStepRelaxationAndDragAreBitExact) {
  struct Case {
    const char* diameter;
    const char* density;
    double cc, timeStep, relaxationTime, dragAcceleration;
  } const cases[] = {
      {"0.1000001", "900", 0x1.54e3aedfa9910p+1, 0x1.f9903d0ac0783p-28, 0x1.3bfa2626b84b2p-24, 0x1.9ed0978cd6dc5p+21},
      {"0.1000001", "1000", 0x1.54e3aedfa9910p+1, 0x1.18de5acd15981p-27, 0x1.5f15f1805afe2p-24, 0x1.75555531f4932p+21},
      {"0.1000001", "2500", 0x1.54e3aedfa9910p+1, 0x1.5f15f1805afe2p-26, 0x1.b6db6de071bdap-23, 0x1.2aaaaa8e5d428p+20},
      {"0.14", "900", 0x1.1810624dd2f1ap+1, 0x1.970c0eda83aadp-27, 0x1.fccf129124958p-24, 0x1.019b068872b0cp+21},
      {"0.14", "1000", 0x1.1810624dd2f1ap+1, 0x1.c4464964924c0p-27, 0x1.1aabeddedb6f8p-23, 0x1.cfb0a55c01a49p+20},
      {"0.14", "2500", 0x1.1810624dd2f1ap+1, 0x1.1aabeddedb6f8p-25, 0x1.6156e956924b6p-22, 0x1.72f3b77cce1d4p+19},
      {"0.53", "900", 0x1.5055f04fc18e3p+0, 0x1.b5dc5af949867p-24, 0x1.11a9b8dbcdf41p-20, 0x1.def43ebd3ad07p+17},
      {"0.53", "1000", 0x1.5055f04fc18e3p+0, 0x1.e6830fbfa7073p-24, 0x1.3011e9d7c8648p-20, 0x1.af0f0543e8220p+17},
      {"0.53", "2500", 0x1.5055f04fc18e3p+0, 0x1.3011e9d7c8648p-22, 0x1.7c16644dba7dap-19, 0x1.58d8d103201b3p+16},
      {"1.0", "900", 0x1.2a93f290abb45p+0, 0x1.59f2521037176p-22, 0x1.b06ee69444dd4p-19, 0x1.2f1a7c3746fe4p+16},
      {"1.0", "1000", 0x1.2a93f290abb45p+0, 0x1.806294120452ep-22, 0x1.e07b391685679p-19, 0x1.10cb0964f3181p+16},
      {"1.0", "2500", 0x1.2a93f290abb45p+0, 0x1.e07b391685679p-21, 0x1.2c4d03ae1360cp-17, 0x1.b4780f07eb59ap+14},
      {"2.5", "900", 0x1.1107faa044ae8p+0, 0x1.ee4ac0ebd602fp-20, 0x1.34eeb89365c1dp-16, 0x1.a8461ead8b631p+13},
      {"2.5", "1000", 0x1.1107faa044ae8p+0, 0x1.129b4ebbe8ac5p-19, 0x1.5742226ae2d76p-16, 0x1.7dd8b535ca3f8p+13},
      {"2.5", "2500", 0x1.1107faa044ae8p+0, 0x1.5742226ae2d76p-18, 0x1.ad12ab059b8d3p-15, 0x1.317a2a916e994p+12},
      {"9.99", "900", 0x1.044315f977f24p+0, 0x1.d63babf9f948bp-16, 0x1.25e54b7c3bcd7p-12, 0x1.bdfb3b346dfc5p+9},
      {"9.99", "1000", 0x1.044315f977f24p+0, 0x1.053d986e6e0bfp-15, 0x1.468cfe8a098efp-12, 0x1.91621baf2fc98p+9},
      {"9.99", "2500", 0x1.044315f977f24p+0, 0x1.468cfe8a098efp-14, 0x1.98303e2c8bf2bp-11, 0x1.411b4958f3079p+8},
      {"10", "900", 0x1.0000000000000p+0, 0x1.cf758162d5f72p-16, 0x1.21a970ddc5ba7p-12, 0x1.c47ffffffffffp+9},
      {"10", "1000", 0x1.0000000000000p+0, 0x1.017a2b6fcc340p-15, 0x1.41d8b64bbf40fp-12, 0x1.973ffffffffffp+9},
      {"10", "2500", 0x1.0000000000000p+0, 0x1.41d8b64bbf40fp-14, 0x1.924ee3deaf113p-11, 0x1.45cccccccccccp+8},
      {"20", "900", 0x1.0000000000000p+0, 0x1.cf758162d5f72p-14, 0x1.21a970ddc5ba7p-10, 0x1.c47ffffffffffp+7},
      {"20", "1000", 0x1.0000000000000p+0, 0x1.017a2b6fcc340p-13, 0x1.41d8b64bbf40fp-10, 0x1.973ffffffffffp+7},
      {"20", "2500", 0x1.0000000000000p+0, 0x1.41d8b64bbf40fp-12, 0x1.924ee3deaf113p-9, 0x1.45cccccccccccp+6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.diameter) + " um, " + c.density + " kg/m3");
    const double d = DiameterFromText(c.diameter);
    const long double rhoP = ParseRealField(c.density, '.');
    EXPECT_EQ(Cc(d), c.cc);
    EXPECT_EQ(TimeStep(d, rhoP), c.timeStep);
    EXPECT_EQ(RelaxationTime(d, Store(rhoP)), c.relaxationTime);
    // Drag alone at mid-gap on a particle at rest, plate velocity 0.5 m/s: 0.25 / tau.
    testing::FakeHost host;
    host.OnlyForces({Force::Drag});
    host.texts[Field::DiameterEdit] = c.diameter;
    host.texts[Field::DensityEdit] = c.density;
    double aX = 0, aY = 0;
    RandomGenerator random;
    CalculateForces(host, random, 0, 0.005, 0, 0.005, 0, 0, 0, 0, c.timeStep, aX, aY);
    EXPECT_EQ(aX, c.dragAcceleration);
  }
}

}  // namespace
}  // namespace velmora
