// Particle quantities derived from the diameter and density fields.
#pragma once

namespace velmora {

// Cunningham slip correction factor for a diameter d in metres, in three ranges of the
// diameter in micrometres: >= 10 -> 1; (0.1, 10) -> 1 + 2.52·λ/d; <= 0.1 -> the
// exponential form. Throws MathError (division by zero for d = 0, overflow for negative
// diameters of about 121.4 µm and more).
double Cc(double d);

// Relaxation time (s) and the run's time step (s = tau / 10, with its own divisor). Both
// form d·d first, times rho_p, then Cc(d) times that product, then divide.
double RelaxationTime(double d, double rhoP);
double TimeStep(double d, long double rhoP);

}  // namespace velmora
