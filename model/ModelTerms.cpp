/*
 * Forms each model term from plain numbers, with long double intermediates and Store or
 * RoundToDouble at the points that fix its rounding. Three terms keep their last result per
 * thread, so repeated arguments return early without reforming or rechecking the value.
 */
#include "model/ModelTerms.h"

#include <cmath>

#include "model/FloatingPoint.h"

namespace velmora {

double DiameterMetres(long double microns) { return Store(microns * kMetresPerMicron); }

double ReleaseHeight(long double ratio) { return Store(ratio * kGapHeight); }

double TimeLimit(double dt) { return Store(dt * kStepsPerParticle); }

double GasVelocity(long double plateVelocity, double y) {
  return Store(plateVelocity * (y / kGapHeight));
}

long double ShearRate(long double plateVelocity) { return plateVelocity / kGapHeight; }

long double ShearRoot(long double plateVelocity) {
  thread_local LastResult<long double, long double> last;
  long double root;
  if (last.Find(root, plateVelocity)) return root;
  const long double rate = ShearRate(plateVelocity);
  // A zero rate returns before ln(0) and is not kept. U = 0.5 m/s gives rate 50 and root about
  // 7.07.
  if (rate == 0) return 0;
  const long double lnRate = std::log(rate);
  CheckFloatingPoint(lnRate);
  root = std::exp(0.5L * lnRate);
  last.Keep(root, plateVelocity);
  return root;
}

long double SaffmanFactor(double d) { return kSaffmanCoefficient / d; }

double BrownianIntensity(double d, double tau, double rhoP) {
  thread_local LastResult<double, double, double, double> last;
  double s0;
  if (last.Find(s0, d, tau, rhoP)) return s0;
  // d·d is widened before the third factor, so d³ keeps extended precision.
  const long double d3 = d * (static_cast<long double>(d) * d);
  // Denominator: pi × tau × particle mass, formed as d³ × (pi·tau·rho_p·pi) / 6.
  s0 = RoundToDouble(kBrownianEnergy / ((d3 * (kPi * tau * rhoP * kPi)) / 6));
  last.Keep(s0, d, tau, rhoP);
  return s0;
}

long double BrownianAmplitude(double s0, double dt) {
  thread_local LastResult<long double, double, double> last;
  long double amplitude;
  if (last.Find(amplitude, s0, dt)) return amplitude;
  amplitude = std::sqrt((kPi * s0) / dt);
  CheckFloatingPoint(amplitude);
  last.Keep(amplitude, s0, dt);
  return amplitude;
}

long double VirtualMassFactor(double rhoP) {
  // Density 1000 kg/m³ gives 1.2 / 2000 = 6e-4; a zero density is caught by the check.
  const long double k = kGasDensity / (2 * static_cast<long double>(rhoP));
  CheckFloatingPoint(k);
  return k;
}

}  // namespace velmora
