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
  const long double rate = ShearRate(plateVelocity);
  if (rate == 0) return 0;
  const long double lnRate = std::log(rate);
  CheckFloatingPoint(lnRate);
  return std::exp(0.5L * lnRate);
}

long double SaffmanFactor(double d) { return kSaffmanCoefficient / d; }

double BrownianIntensity(double d, double tau, double rhoP) {
  const long double d3 = d * (static_cast<long double>(d) * d);
  // Denominator: pi × tau × particle mass, formed as d³ × (pi·tau·rho_p·pi) / 6.
  return RoundToDouble(kBrownianEnergy / ((d3 * (kPi * tau * rhoP * kPi)) / 6));
}

long double BrownianAmplitude(double s0, double dt) {
  const long double amplitude = std::sqrt((kPi * s0) / dt);
  CheckFloatingPoint(amplitude);
  return amplitude;
}

long double VirtualMassFactor(double rhoP) {
  const long double k = kGasDensity / (2 * static_cast<long double>(rhoP));
  CheckFloatingPoint(k);
  return k;
}

}  // namespace velmora
