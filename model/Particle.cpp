#include "model/Particle.h"

#include <cmath>

#include "model/Constants.h"
#include "model/FloatingPoint.h"

namespace velmora {

double Cc(double d) {
  const double dUm = Store(d * kMicronsPerMetre);
  const double lambda = kMeanFreePath;
  if (dUm >= kSlipHighLimit) return 1;
  if (dUm > kSlipLowLimit) {
    // Middle range: 1 + 2.52·λ/d, with 2.52·λ formed first.
    return Store(1 + (kSlipMiddle * lambda) / dUm);
  }
  // Lowest range (d <= 0.1 µm, zero and negative diameters included):
  // 1 + (λ/d)·(2.34 + 1.05·exp(-0.39·d/λ)). A zero diameter divides by zero here; a
  // negative one makes the exponential grow until the result leaves the double range.
  const long double e = std::exp((kSlipLowC * dUm) / lambda);
  CheckFloatingPoint(e);
  return Store(1 + (static_cast<long double>(lambda) / dUm) * (kSlipLowA + kSlipLowB * e));
}

double RelaxationTime(double d, double rhoP) {
  thread_local LastResult<double, double, double> last;
  double tau;
  if (last.Find(tau, d, rhoP)) return tau;
  const long double w = static_cast<long double>(d) * d * rhoP;
  tau = Store((Cc(d) * w) / kRelaxationDivisor);
  last.Keep(tau, d, rhoP);
  return tau;
}

double TimeStep(double d, long double rhoP) {
  const long double d2 = static_cast<long double>(d) * d;
  const long double w = rhoP * d2;
  return Store((Cc(d) * w) / kTimeStepDivisor);
}

}  // namespace velmora
