#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "model/Errors.h"
#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"
#include "model/TrajectoryRun.h"

namespace velmora {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ExitCase {
  const char* name;
  double x, y, t;
  std::optional<ParticleFate> expected;
};

// Both engines end a particle by this function, so a position that fails several tests
// must get the first fate, and each limit must sit exactly where the run's loop has it.
TEST(ExitFateTest, FirstFailingTestInOrderNamesTheEnd) {
  const double tMax = 1;
  const double gap = 0.01;
  const double xLimit = 7.5e-6;
  const ExitCase cases[] = {
      {"inside", 1e-6, 0.005, 0.5, std::nullopt},
      {"on the lower plate", 0, 0, 0.5, ParticleFate::LowerPlate},
      {"minus zero", 0, -0.0, 0.5, ParticleFate::LowerPlate},
      {"undefined height", 0, kNaN, 0.5, ParticleFate::LowerPlate},
      {"just above the lower plate", 0, 5e-324, 0.5, std::nullopt},
      {"on the upper plate", 0, gap, 0.5, ParticleFate::UpperPlate},
      {"just below the upper plate", 0, std::nextafter(gap, 0.0), 0.5, std::nullopt},
      {"at the time limit", 0, 0.005, tMax, ParticleFate::TimeLimit},
      {"undefined time", 0, 0.005, kNaN, ParticleFate::TimeLimit},
      {"just before the time limit", 0, 0.005, std::nextafter(tMax, 0.0), std::nullopt},
      {"at the x limit", xLimit, 0.005, 0.5, ParticleFate::XLimit},
      {"just before the x limit", std::nextafter(xLimit, 0.0), 0.005, 0.5, std::nullopt},
      {"undefined x", kNaN, 0.005, 0.5, ParticleFate::XLimit},
      {"below and out of time", 0, -1, tMax, ParticleFate::LowerPlate},
      {"below and past x", xLimit, -1, 0.5, ParticleFate::LowerPlate},
      {"above and out of time", 0, 1, 2, ParticleFate::UpperPlate},
      {"above and past x", 1, 1, 0.5, ParticleFate::UpperPlate},
      {"out of time and past x", 1, 0.005, 2, ParticleFate::TimeLimit},
      {"all four", 1, 0, 2, ParticleFate::LowerPlate},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ParticleFate> fate = ExitFate(c.x, c.y, c.t, tMax);
    const auto name = [](std::optional<ParticleFate> f) {
      return f ? std::string(FateName(*f)) : std::string("none");
    };
    EXPECT_EQ(name(fate), name(c.expected));
  }
}

struct ErrorCase {
  const char* name;
  std::function<void()> term;
  const char* message;  // "" where no error is thrown
};

// Each term fails at its own check, or leaves its error to the caller's next one: the
// engines throw where the run has always thrown only if those points stay put.
TEST(ModelTermsTest, ErrorsArisePerTerm) {
  const ErrorCase cases[] = {
      {"diameter beyond the double range", [] { DiameterMetres(1e4000L); },
       "Floating point overflow"},
      {"release height beyond the double range", [] { ReleaseHeight(1e4000L); },
       "Floating point overflow"},
      {"time limit beyond the double range", [] { TimeLimit(1e305); },
       "Floating point overflow"},
      {"gas velocity beyond the double range", [] { GasVelocity(1e4000L, 0.005); },
       "Floating point overflow"},
      {"shear root of a negative plate velocity", [] { ShearRoot(-0.5L); },
       "Invalid floating point operation"},
      {"shear root of a zero plate velocity", [] { EXPECT_EQ(ShearRoot(-0.0L), 0); }, ""},
      {"virtual-mass factor of a zero density", [] { VirtualMassFactor(0); },
       "Floating point division by zero"},
      {"amplitude of a negative time step", [] { BrownianAmplitude(1, -1e-9); },
       "Invalid floating point operation"},
      // S0 beyond the double range is rounded unchecked; the amplitude's check reports it.
      {"S0 beyond the double range",
       [] { EXPECT_EQ(BrownianIntensity(1e-200, 1e-200, 1), HUGE_VAL); }, ""},
      {"amplitude after S0 beyond the double range",
       [] { BrownianAmplitude(BrownianIntensity(1e-200, 1e-200, 1), 1); },
       "Floating point overflow"},
      {"relaxation time of a zero diameter", [] { RelaxationTime(0, 1000); },
       "Floating point division by zero"},
  };
  // Twice: a term that keeps its last result must raise its error again for the same
  // arguments, and fail or succeed the same way after another term ran in between.
  for (int round = 0; round < 2; ++round)
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFloatingPointErrors();
    std::string message;
    try {
      c.term();
    } catch (const MathError& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
  }
  ClearFloatingPointErrors();
}

// The costly terms keep their last result per thread: each argument counts, bit for bit.
TEST(ModelTermsTest, KeptResultsFollowEveryArgument) {
  ClearFloatingPointErrors();
  const double tau = RelaxationTime(1e-6, 1000);
  EXPECT_NE(RelaxationTime(1e-6, 2000), tau);
  EXPECT_NE(RelaxationTime(2e-6, 1000), tau);
  EXPECT_EQ(RelaxationTime(1e-6, 1000), tau);

  const double s0 = BrownianIntensity(1e-6, tau, 1000);
  EXPECT_NE(BrownianIntensity(2e-6, tau, 1000), s0);
  EXPECT_NE(BrownianIntensity(1e-6, 2 * tau, 1000), s0);
  EXPECT_NE(BrownianIntensity(1e-6, tau, 2000), s0);
  EXPECT_EQ(BrownianIntensity(1e-6, tau, 1000), s0);

  const long double amplitude = BrownianAmplitude(s0, 1e-7);
  EXPECT_NE(BrownianAmplitude(2 * s0, 1e-7), amplitude);
  EXPECT_NE(BrownianAmplitude(s0, 2e-7), amplitude);
  EXPECT_EQ(BrownianAmplitude(s0, 1e-7), amplitude);

  const long double root = ShearRoot(0.5L);
  EXPECT_NE(ShearRoot(0.25L), root);
  EXPECT_EQ(ShearRoot(0.5L), root);
  // -0 and +0 are different arguments to the comparison; both give 0.
  EXPECT_EQ(ShearRoot(0.0L), 0);
  EXPECT_EQ(ShearRoot(-0.0L), 0);
  EXPECT_TRUE(ErrorFlagsClear());
}

}  // namespace
}  // namespace velmora
