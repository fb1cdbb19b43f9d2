#include "model/ForceModel.h"

#include <cmath>

#include "model/Constants.h"
#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"

namespace velmora {

double Uf(RunHost& host, double /*x*/, double y) {
  return GasVelocity(host.RealField(Field::Velocity), y);
}

double Vf(double /*x*/, double /*y*/) { return 0; }

void CalculateForces(RunHost& host, RandomGenerator& random, double x, double y,
                     double /*xPrev*/, double /*yPrev*/, double u, double v, double uPrev,
                     double vPrev, double dt, double& aX, double& aY) {
  random.Reseed();  // at every call, whether or not Brownian excitation is on
  ClearFloatingPointErrors();
  aX = 0;
  aY = 0;

  const double d = DiameterMetres(host.RealField(Field::DiameterEdit));
  const double rhoP = Store(host.RealField(Field::DensityEdit));
  const double tau = RelaxationTime(d, rhoP);

  // Stokes drag with slip correction: (gas velocity - particle velocity) / tau.
  if (host.ForceChecked(Force::Drag)) {
    const long double slipX = static_cast<long double>(Uf(host, x, y)) - u;
    aX = Store(aX + slipX / tau);
    const long double slipY = static_cast<long double>(Vf(x, y)) - v;
    aY = Store(aY + slipY / tau);
  }

  // Gravity, without buoyancy.
  if (host.ForceChecked(Force::Gravity)) {
    aY = Store(aY - kGravity);
  }

  // Saffman lift along y: slip × (1.44e-5 / d) × sqrt(shear rate U / 0.01).
  if (host.ForceChecked(Force::Saffman)) {
    const long double slip = static_cast<long double>(Uf(host, x, y)) - u;
    const long double s = slip * SaffmanFactor(d);
    const long double q = ShearRoot(host.RealField(Field::Velocity));
    aY = Store(aY + q * s);
  }

  // Brownian excitation: Gaussian white noise of spectral intensity S0, held for one step.
  if (host.ForceChecked(Force::Brownian)) {
    // Errors of S0 and of the normal pair show at the checks of r and of the amplitude.
    const double s0 = BrownianIntensity(d, tau, rhoP);
    const double u1 = static_cast<double>(random.Draw());
    const double u2 = static_cast<double>(random.Draw());
    // Box–Muller: both components share u1 and u2.
    const long double r = std::sqrt(-2 * std::log(static_cast<long double>(u1)));
    CheckFloatingPoint(r);
    const BoxMullerDirection direction = BoxMullerAngle(u2);
    const double etaX = RoundToDouble(r * direction.cosine);
    const double etaY = RoundToDouble(r * direction.sine);
    const long double amplitude = BrownianAmplitude(s0, dt);
    aX = Store(aX + amplitude * etaX);
    aY = Store(aY + amplitude * etaY);
  }

  // Virtual mass from the particle's own velocity change over the last step.
  if (host.ForceChecked(Force::VirtualMass)) {
    const long double k = VirtualMassFactor(rhoP);
    aX = Store(aX - (k * (static_cast<long double>(u) - uPrev)) / dt);
    aY = Store(aY - (k * (static_cast<long double>(v) - vPrev)) / dt);
  }
}

}  // namespace velmora
