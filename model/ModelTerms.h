// The model's terms, each written once: the exact engine forms them where it needs them,
// from fields it reads anew at each use, and the fast engine forms them once per run for its
// constants. Each takes numbers and forms its value with the exact engine's order of
// operations and precision, so both engines hold the same bits.
//
// Errors follow model/FloatingPoint.h: a term that stores its value with Store throws its own
// MathError (and any flag left up since the caller last cleared them); one rounded with
// RoundToDouble leaves its error to the caller's next check; CheckFloatingPoint is noted
// where a term makes one.
//
// The relaxation time and the time step are model/Particle.h's RelaxationTime and TimeStep.
#pragma once

#include <optional>

#include "model/Constants.h"
#include "model/Particle.h"

namespace velmora {

// Why a particle ended: the first of the exit tests below that failed.
enum class ParticleFate { LowerPlate, UpperPlate, TimeLimit, XLimit };

// d (m) from the diameter field's value in µm: the extended product, stored.
double DiameterMetres(long double microns);

// y0 (m) from the release height as a ratio of the gap: the extended product, stored.
double ReleaseHeight(long double ratio);

// t_max (s), the time limit of each particle: 100000 time steps, stored.
double TimeLimit(double dt);

// Uf at height y (m/s): U × (y / 0.01), the quotient first, stored.
double GasVelocity(long double plateVelocity, double y);

// The shear rate U / 0.01 (1/s), in extended precision.
long double ShearRate(long double plateVelocity);

// The square root of the shear rate, the Saffman term's factor, by the general power rule:
// 0 for a zero rate, else exp(0.5·ln(rate)), checked after the logarithm, so a negative
// plate velocity is an invalid operation. An error of the exponential shows where the term
// is stored.
long double ShearRoot(long double plateVelocity);

// The Saffman term's factor 1.44e-5 / d, in extended precision: the lift is slip × this ×
// the shear root.
long double SaffmanFactor(double d);

// S0, the Brownian intensity: 8.0868e-21 / ((d³ × (pi × tau × rho_p × pi)) / 6), the inner
// product left to right, rounded to double unchecked.
double BrownianIntensity(double d, double tau, double rhoP);

// The Brownian amplitude sqrt((pi × S0) / dt), in extended precision, checked.
long double BrownianAmplitude(double s0, double dt);

// The virtual-mass factor 1.2 / (2 × rho_p), in extended precision, checked: the term is
// -factor × (velocity change) / dt.
long double VirtualMassFactor(double rhoP);

// The exit tests in their order: lower plate (y <= 0), upper plate (y >= 0.01), time limit
// (t >= t_max), x limit (x >= 7.5e-6 m). The first that fails names the end; none while the
// particle goes on. An undefined height or time fails its test.
inline std::optional<ParticleFate> ExitFate(double x, double y, double t, double tMax) {
  if (!(y > 0)) return ParticleFate::LowerPlate;
  if (!(y < kGapHeight)) return ParticleFate::UpperPlate;
  if (!(t < tMax)) return ParticleFate::TimeLimit;
  if (!(x < kTracedLength)) return ParticleFate::XLimit;
  return std::nullopt;
}

}  // namespace velmora
