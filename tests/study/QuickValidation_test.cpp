// The model against laws nobody here wrote, on small ensembles of the fast engine (a few
// seconds): Stokes–Einstein–Cunningham diffusion, equipartition with the scheme's factor,
// the settling velocity τ·g, and the slip correction beside a textbook correlation. Each
// statistical check holds within 4 standard errors, so a broken noise amplitude, relaxation
// time or Cc fails the build. docs/validation.md holds the same checks with large ensembles.
#include <gtest/gtest.h>

#include <cmath>

#include "model/Constants.h"
#include "model/FastEngine.h"
#include "model/Particle.h"

namespace velmora {
namespace {

// The laws' own constants, not the model's, so that a wrong constant in the model shows.
constexpr double kBoltzmannEnergy = 1.380649e-23 * 293;  // kT, J: CODATA k_B at 293 K
constexpr double kAirViscosity = 1.81e-5;                 // Pa·s, air at 293 K
constexpr double kAllowedErrors = 4;

struct Ensemble {
  DiffusionEstimates estimates;
  double dt, tau;
};

Ensemble RunEnsemble(double diameter, ForceSet forces, int particles, std::uint64_t seed) {
  FastRunInputs inputs;
  inputs.plateVelocity = 0;
  inputs.diameter = diameter;
  inputs.forces = forces;
  inputs.seed = seed;
  const FastEngine engine(inputs);
  DiffusionSample total;
  engine.Run(1, particles, [&](const ParticleEnd& r) { total += r.diffusion; });
  return {EstimateDiffusion(total, engine.TimeStep(), engine.RelaxationTime()),
          engine.TimeStep(), engine.RelaxationTime()};
}

void ExpectWithinErrors(double theory, const Estimate& measured, const char* what) {
  EXPECT_LT(std::abs(measured.value - theory), kAllowedErrors * measured.standardError)
      << what << ": measured " << measured.value << " ± " << measured.standardError
      << ", theory " << theory << " (ratio " << measured.value / theory << ")";
}

// One diameter per range of Cc: the exponential form, the middle range, Cc = 1.
TEST(QuickValidation, DiffusionAndEquipartition) {
  const ForceSet dragBrownian{Force::Drag, Force::Brownian};
  for (double diameter : {0.05, 1.0, 12.0}) {
    SCOPED_TRACE(std::to_string(diameter) + " µm");
    const Ensemble run = RunEnsemble(diameter, dragBrownian, 40, 11);
    const double d = diameter * 1e-6;
    // Stokes–Einstein–Cunningham with the model's Cc (its own check is below).
    const double theory =
        kBoltzmannEnergy * Cc(d) / (3 * static_cast<double>(kPi) * kAirViscosity * d);
    ExpectWithinErrors(theory, run.estimates.dX, "D in x");
    ExpectWithinErrors(theory, run.estimates.dY, "D in y");
    // kT/m with the semi-implicit step's own factor 2/(2 - h).
    const double mass = 1000 * static_cast<double>(kPi) * d * d * d / 6;
    const double h = run.dt / run.tau;
    const double squareVelocity = kBoltzmannEnergy / mass * 2 / (2 - h);
    ExpectWithinErrors(squareVelocity, run.estimates.meanU2, "mean u²");
    ExpectWithinErrors(squareVelocity, run.estimates.meanV2, "mean v²");
  }
}

// Stokes' relaxation time with the slip correction, from the inputs and not the model:
// τ = ρ·d²·Cc/(18·μ), μ = 1.81e-5 Pa·s.
double StokesTau(double diameter, double cc) {
  const double d = diameter * 1e-6;
  return 1000 * d * d * cc / (18 * kAirViscosity);
}

TEST(QuickValidation, SettlingVelocity) {
  const double g = static_cast<double>(kGravity);
  for (double diameter : {0.5, 5.0}) {
    SCOPED_TRACE(std::to_string(diameter) + " µm");
    const double cc = Cc(diameter * 1e-6);
    // Drag and gravity alone: no noise, the windows' drift is the terminal velocity once
    // the release at rest is forgotten (ρ^100 = 3e-5 of it is left at the first window).
    const Ensemble still = RunEnsemble(diameter, ForceSet{Force::Drag, Force::Gravity}, 1, 3);
    EXPECT_NEAR(-StokesTau(diameter, cc) * g, still.estimates.driftY.value,
                1e-4 * StokesTau(diameter, cc) * g);
    // With Brownian motion the mean drift is the same, within its error.
    const Ensemble noisy = RunEnsemble(diameter, ForceSet::Defaults(), 40, 5);
    ExpectWithinErrors(-StokesTau(diameter, cc) * g, noisy.estimates.driftY, "drift in y");
  }
}

// Davies (1945), as Hinds gives it (Aerosol Technology, 2nd ed., eq. 3.20):
// Cc = 1 + Kn·(1.257 + 0.4·exp(-1.1/Kn)), Kn = 2λ/d. The model's three ranges stay within
// 10 % of it from 0.01 to 20 µm (the largest gap, 8 %, where the ranges meet at 0.1 µm).
TEST(QuickValidation, SlipCorrectionBesideDavies) {
  for (double diameter : {0.01, 0.03, 0.1, 0.1000001, 0.3, 1.0, 3.0, 9.99, 20.0}) {
    SCOPED_TRACE(std::to_string(diameter) + " µm");
    const double kn = 2 * kMeanFreePath / diameter;
    const double davies = 1 + kn * (1.257 + 0.4 * std::exp(-1.1 / kn));
    EXPECT_NEAR(1, Cc(diameter * 1e-6) / davies, 0.10);
  }
}

}  // namespace
}  // namespace velmora
