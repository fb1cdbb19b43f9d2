// Physical constants of the model and the run, exactly as held. Every non-integer
// constant is 80-bit extended (long double on x86-64) except the mean free path, which is
// a double. The products named as their meaning are never formed at run time.
#pragma once

namespace velmora {

inline constexpr long double kGapHeight = 0.01L;         // m; lower plate y = 0, upper y = 0.01
inline constexpr long double kMetresPerMicron = 1e-6L;   // m per µm (diameter field -> d)
inline constexpr long double kMicronsPerMetre = 1e6L;    // µm per m (inside Cc)
inline constexpr double kMeanFreePath = 0.066;           // µm, mean free path of air
inline constexpr long double kSlipLowLimit = 0.1L;       // µm, below-or-at: lowest Cc range
inline constexpr double kSlipHighLimit = 10;             // µm, at-or-above: Cc = 1
inline constexpr long double kSlipMiddle = 2.52L;        // slip coefficient, middle range
inline constexpr long double kSlipLowA = 2.34L;          // slip coefficients, lowest range
inline constexpr long double kSlipLowB = 1.05L;
inline constexpr long double kSlipLowC = -0.39L;
inline constexpr long double kRelaxationDivisor = 3.258e-4L;  // kg/(m·s), 18 × 1.81e-5 Pa·s
inline constexpr long double kTimeStepDivisor = 0.003258L;    // kg/(m·s), 10 × the above
inline constexpr long double kGravity = 9.81L;           // m/s^2, no buoyancy correction
inline constexpr long double kGasDensity = 1.2L;         // kg/m^3, virtual-mass term
inline constexpr long double kBrownianEnergy = 8.0868e-21L;  // J, 2 × 1.38e-23 J/K × 293 K
inline constexpr long double kSaffmanCoefficient = 1.44e-5L;  // m·s^-1/2
inline constexpr long double kPi = 3.14159265358979323846264338327950288L;
inline constexpr long double kTwoPi = 6.28318530717958647692528676655900577L;

// The run's limits.
inline constexpr long double kTracedLength = 7.5e-6L;    // m, a particle ends at x >= this
inline constexpr long double kStepsPerParticle = 100000; // time limit in time steps

}  // namespace velmora
