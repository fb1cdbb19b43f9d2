#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <quadmath.h>

#include "support/FakeHost.h"
#include "model/Errors.h"
#include "model/ForceModel.h"
#include "model/RandomGenerator.h"

namespace velmora {
namespace {

using testing::FakeHost;

class ForceModelTest : public ::testing::Test {
 protected:
  // One evaluation at mid-gap, particle at rest, with the fake's fields and switches.
  void Evaluate(double u = 0, double v = 0, double uPrev = 0, double vPrev = 0,
                double dt = 3.579865e-7, double y = 0.005) {
    CalculateForces(host, random, 0, y, 0, 0, u, v, uPrev, vPrev, dt, aX, aY);
  }

  std::string ErrorOf(double dt = 3.579865e-7) {
    aX = aY = 12345;
    try {
      Evaluate(0, 0, 0, 0, dt);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }

  FakeHost host;
  RandomGenerator random;
  double aX = 0, aY = 0;
};

TEST_F(ForceModelTest, AllSwitchesOffGiveZeroButStillConvertAndReseed) {
  host.OnlyForces({});
  std::uint32_t reseeds = 0;
  random = RandomGenerator([&] { return ++reseeds; });
  host.texts[Field::Velocity] = "not a number";  // unread while Drag and Saffman are off
  Evaluate();
  EXPECT_EQ(aX, 0);
  EXPECT_EQ(aY, 0);
  EXPECT_EQ(reseeds, 1u);
  host.texts[Field::DiameterEdit] = "abc";
  EXPECT_EQ(ErrorOf(), "'abc' is not a valid floating point value");
}

TEST_F(ForceModelTest, SingleTerms) {
  host.OnlyForces({Force::Gravity});
  Evaluate();
  EXPECT_EQ(aX, 0);
  EXPECT_EQ(aY, -9.81);

  host.OnlyForces({Force::Drag});
  Evaluate();
  EXPECT_NEAR(aX, 69835.04, 0.01);  // 0.25 m/s slip / tau
  EXPECT_EQ(aY, 0);

  // Moving with the gas: no slip, no drag.
  Evaluate(Uf(host, 0, 0.005));
  EXPECT_EQ(aX, 0);
  EXPECT_EQ(aY, 0);
  // Falling with the gas along x: the drag along y brakes the fall, -v / tau.
  Evaluate(Uf(host, 0, 0.005), -0.25);
  EXPECT_EQ(aX, 0);
  EXPECT_NEAR(aY, 69835.04, 0.01);

  // Virtual mass at a particle's first step (u = u_prev) is zero; otherwise it opposes
  // the particle's own acceleration: k = 1.2 / 2000.
  host.OnlyForces({Force::VirtualMass});
  Evaluate(1, 2, 1, 2);
  EXPECT_EQ(aX, 0);
  EXPECT_EQ(aY, 0);
  Evaluate(1, 0, 0, 1, 0.5);
  EXPECT_NEAR(aX, -0.0012, 1e-18);
  EXPECT_NEAR(aY, 0.0012, 1e-18);

  // Saffman lift acts along y only: slip × 1.44e-5/d × sqrt(U/0.01).
  host.OnlyForces({Force::Saffman});
  Evaluate();
  EXPECT_EQ(aX, 0);
  EXPECT_NEAR(aY, 0.25 * (1.44e-5 / 1e-6) * std::sqrt(50.0), 1e-12);
  host.texts[Field::Velocity] = "0";
  Evaluate(0.1);
  EXPECT_EQ(aY, 0);  // zero shear: exactly 0, no error
}

TEST_F(ForceModelTest, UfIsLinearWithoutLimits) {
  EXPECT_EQ(Uf(host, 0, 0), 0);
  EXPECT_EQ(Uf(host, 0, 0.01), 0.5);
  EXPECT_EQ(Uf(host, 0, 0.02), 1.0);
  EXPECT_EQ(Uf(host, 0, -0.01), -0.5);
  EXPECT_EQ(Vf(0, 0.005), 0);
}

TEST_F(ForceModelTest, FieldsAndSwitchesAreReadInTheirOrder) {
  host.forces = {true, true, true, true, true};
  host.logReads = true;
  Evaluate();
  const std::vector<std::string> expected = {
      "real DiameterEdit", "real DensityEdit",
      "switch 0", "real Velocity",                      // Drag, with Uf
      "switch 2",                                       // Gravity
      "switch 3", "real Velocity", "real Velocity",     // Saffman: Uf, then the shear rate
      "switch 1",                                       // Brownian
      "switch 4"};                                      // Virtual mass
  EXPECT_EQ(host.log, expected);
}

// The table's evaluation column is the force model's order: a new term's row says where
// its function stands.
TEST_F(ForceModelTest, TheTableGivesTheOrderTheSwitchesAreRead) {
  host.forces.fill(true);
  host.logReads = true;
  Evaluate();
  std::vector<std::string> read;
  for (const std::string& entry : host.log)
    if (entry.rfind("switch ", 0) == 0) read.push_back(entry);
  std::vector<std::string> table(kForceCount);
  for (const ForceRow& row : kForceRows)
    table.at(row.evaluation) = "switch " + std::to_string(static_cast<int>(row.force));
  EXPECT_EQ(read, table);
}

struct ErrorCase {
  const char* name;
  std::initializer_list<Force> forces;
  Field field;
  const char* text;
  double dt;
  const char* message;
};

TEST_F(ForceModelTest, ErrorsEndTheEvaluation) {
  const double dt = 3.579865e-7;
  const ErrorCase cases[] = {
      {"diameter text", {}, Field::DiameterEdit, "1.0x", dt,
       "'1.0x' is not a valid floating point value"},
      {"density text", {}, Field::DensityEdit, "", dt, "'' is not a valid floating point value"},
      {"velocity text, drag", {Force::Drag}, Field::Velocity, "fast", dt,
       "'fast' is not a valid floating point value"},
      {"zero diameter", {}, Field::DiameterEdit, "0", dt, "Floating point division by zero"},
      {"large negative diameter", {}, Field::DiameterEdit, "-200", dt, "Floating point overflow"},
      {"zero density, drag", {Force::Drag}, Field::DensityEdit, "0", dt,
       "Floating point division by zero"},
      {"zero density, brownian", {Force::Brownian}, Field::DensityEdit, "0", dt,
       "Floating point division by zero"},
      {"zero density, virtual mass", {Force::VirtualMass}, Field::DensityEdit, "0", dt,
       "Floating point division by zero"},
      {"density beyond double range", {}, Field::DensityEdit, "1e400", dt,
       "Floating point overflow"},
      {"negative plate velocity, saffman", {Force::Saffman}, Field::Velocity, "-0.5", dt,
       "Invalid floating point operation"},
      {"negative time step, brownian", {Force::Brownian}, Field::Velocity, "0.5", -dt,
       "Invalid floating point operation"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fresh;
    host = fresh;
    host.OnlyForces(c.forces);
    host.texts[c.field] = c.text;
    EXPECT_EQ(ErrorOf(c.dt), c.message);
  }
}

TEST_F(ForceModelTest, ZeroDensityWithZeroSlipIsAnInvalidOperation) {
  host.OnlyForces({Force::Drag});
  host.texts[Field::DensityEdit] = "0";
  host.texts[Field::Velocity] = "0";
  EXPECT_EQ(ErrorOf(), "Invalid floating point operation");
}

TEST_F(ForceModelTest, FailingTermStoresNothing) {
  // Gravity has added its term when Saffman fails; Saffman adds nothing.
  host.OnlyForces({Force::Gravity, Force::Saffman});
  host.texts[Field::Velocity] = "-1";
  EXPECT_EQ(ErrorOf(), "Invalid floating point operation");
  EXPECT_EQ(aX, 0);
  EXPECT_EQ(aY, -9.81);
}

// The seed whose first draw is exactly 0: seed × 134775813 + 1 = 0 (mod 2^32).
std::uint32_t SeedGivingZeroDraw() {
  std::uint32_t inverse = 134775813u;  // Newton's iteration for the inverse modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - 134775813u * inverse;
  return static_cast<std::uint32_t>(0u - inverse);
}

TEST_F(ForceModelTest, BrownianDependsOnlyOnTheSeed) {
  host.OnlyForces({Force::Brownian});
  random = RandomGenerator([] { return 42u; });
  Evaluate();
  const double firstX = aX, firstY = aY;
  Evaluate();
  EXPECT_EQ(aX, firstX);  // same counter value, same pair of normal numbers
  EXPECT_EQ(aY, firstY);
  random = RandomGenerator([] { return 43u; });
  Evaluate();
  EXPECT_NE(aX, firstX);

  random = RandomGenerator([] { return SeedGivingZeroDraw(); });
  EXPECT_EQ(ErrorOf(), "Floating point division by zero");
}

// The reseed that makes the evaluation's second draw, u2, equal target × 2^-32: the
// generator run backwards twice from target.
std::uint32_t SeedGivingSecondDraw(std::uint32_t target) {
  std::uint32_t inverse = 134775813u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 134775813u * inverse;
  const std::uint32_t first = (target - 1u) * inverse;
  return (first - 1u) * inverse;
}

// The extended-precision unit in the last place at value's magnitude, as a quad.
__float128 ExtendedUlp(__float128 value) {
  int exponent;
  frexpq(value, &exponent);  // |value| in [2^(exponent-1), 2^exponent)
  return ldexpq(1, exponent - 64);
}

std::string Quad(__float128 value) {
  char text[64];
  quadmath_snprintf(text, sizeof text, "%.20Qe", value);
  return text;
}

// Near a quarter, half and three-quarter turn one of sine and cosine almost vanishes, and
// only an accurate argument reduction keeps its digits. The reference takes the extended
// angle exactly as the run forms it, 2·pi·u2 rounded to 64 bits, and evaluates it in quad.
TEST_F(ForceModelTest, BoxMullerDirectionIsAccurateToTheExtendedFormat) {
  host.OnlyForces({Force::Brownian});
  const std::uint32_t targets[] = {1u << 30, (1u << 30) - 1, (1u << 30) + 1,  // 1/4
                                   1u << 31, (1u << 31) - 1, (1u << 31) + 1,  // 1/2
                                   3u << 30, (3u << 30) - 1, (3u << 30) + 1,  // 3/4
                                   2, 0x9E3779B9u};  // generic (1 would make u1 = 0)
  for (const std::uint32_t target : targets) {
    SCOPED_TRACE(target);
    const std::uint32_t seed = SeedGivingSecondDraw(target);
    random.SetSeed(seed);
    random.Draw();
    const double u2 = static_cast<double>(random.Draw());
    ASSERT_EQ(u2, std::ldexp(static_cast<double>(target), -32));

    const long double angle = 6.28318530717958647692528676655900577L * u2;
    const __float128 sineRef = sinq(angle), cosineRef = cosq(angle);
    const BoxMullerDirection direction = BoxMullerAngle(u2);
    EXPECT_LE(fabsq(direction.sine - sineRef), (__float128)1.5 * ExtendedUlp(sineRef))
        << Quad(direction.sine) << " against " << Quad(sineRef);
    EXPECT_LE(fabsq(direction.cosine - cosineRef), (__float128)1.5 * ExtendedUlp(cosineRef))
        << Quad(direction.cosine) << " against " << Quad(cosineRef);

    // The run takes that direction: with Brownian alone, aX : aY is cosine : sine, each
    // side rounded to double twice (the normal number, then the acceleration).
    random = RandomGenerator([seed] { return seed; });
    Evaluate();
    const __float128 ratio = fabsq(cosineRef) < fabsq(sineRef)
                                 ? (__float128)aX / aY / (cosineRef / sineRef)
                                 : (__float128)aY / aX / (sineRef / cosineRef);
    EXPECT_NEAR(static_cast<double>(ratio), 1.0, 1e-15);
  }
}

TEST_F(ForceModelTest, BrownianNormalNumbersStayWithinTheSmallestDrawRadius) {
  // With only Brownian on, a / A is the normal pair; A = sqrt(pi·S0/dt).
  host.OnlyForces({Force::Brownian});
  const double dt = 3.579865e-7;
  const long double tau = 3.579865e-6L;
  const long double d = 1e-6L;
  const long double s0 = 8.0868e-21L / ((d * d * d) * (M_PIl * tau * 1000 * M_PIl) / 6);
  const long double amplitude = std::sqrt(M_PIl * s0 / dt);
  std::uint32_t seed = 1;
  double largest = 0;
  random = RandomGenerator([&] { return seed = seed * 2654435761u + 12345u; });
  for (int i = 0; i < 20000; ++i) {
    Evaluate(0, 0, 0, 0, dt);
    largest = std::max({largest, std::fabs(aX / double(amplitude)), std::fabs(aY / double(amplitude))});
  }
  EXPECT_LT(largest, 6.6604);
  EXPECT_GT(largest, 3.5);
  // Seed 0 gives the smallest nonzero u1 = 2^-32: radius sqrt(64 ln 2) = 6.6604.
  random = RandomGenerator([] { return 0u; });
  Evaluate(0, 0, 0, 0, dt);
  const double radius = std::hypot(aX / double(amplitude), aY / double(amplitude));
  EXPECT_NEAR(radius, 6.6604, 1e-4);
}

TEST_F(ForceModelTest, SwitchChangeActsOnTheNextEvaluation) {
  host.OnlyForces({Force::Gravity});
  Evaluate();
  EXPECT_EQ(aY, -9.81);
  host.forces[static_cast<int>(Force::Gravity)] = false;
  Evaluate();
  EXPECT_EQ(aY, 0);
}

}  // namespace
}  // namespace velmora
