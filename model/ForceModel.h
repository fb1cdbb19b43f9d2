// Accelerations (force per unit particle mass) on one particle at one time step, the sum
// of up to five switchable terms in a fixed order: drag, gravity, Saffman lift, Brownian
// excitation, virtual mass.
#pragma once

#include "model/BoxMullerAngle.h"
#include "model/RandomGenerator.h"
#include "model/RunHost.h"

namespace velmora {

// Gas velocity of the plane shear flow: along x, U × (y / 0.01) with U read from the
// Velocity field at each call; along y, always 0. x is not used; y is not limited.
double Uf(RunHost& host, double x, double y);
double Vf(double x, double y);

// Reads the diameter, density, plate velocity and the five switches from host at this
// moment, and reseeds random (every call, whatever the switches). aX and aY are set to 0
// first, then each active term is added and rounded to double. An error (ConvertError,
// MathError) ends the call; aX and aY then hold what the terms before the failing one had
// added.
void CalculateForces(RunHost& host, RandomGenerator& random, double x, double y, double xPrev,
                     double yPrev, double u, double v, double uPrev, double vPrev, double dt,
                     double& aX, double& aY);

}  // namespace velmora
