// The run's integration scheme, semi-implicit (symplectic) Euler with a fixed step dt:
//   kick:  u <- u + a·dt        (the velocity first, from the accelerations at the start)
//   drift: x <- x + u·dt        (then the position, with the new velocity)
// Each sum is formed in extended precision and stored as a double; an overflow or an
// invalid result throws before anything is stored.
#pragma once

#include "model/FloatingPoint.h"

namespace velmora {

// One particle during its integration (m, m/s, s); the _prev values are those at the
// start of the current step.
struct ParticleState {
  double x = 0, y = 0, u = 0, v = 0;
  double xPrev = 0, yPrev = 0, uPrev = 0, vPrev = 0;
  double t = 0;
};

inline void Kick(ParticleState& s, double aX, double aY, double dt) {
  s.uPrev = s.u;
  s.vPrev = s.v;
  StorePair(static_cast<long double>(aX) * dt + s.u, static_cast<long double>(aY) * dt + s.v,
            s.u, s.v);
}

inline void Drift(ParticleState& s, double dt) {
  s.xPrev = s.x;
  s.yPrev = s.y;
  StorePair(static_cast<long double>(s.u) * dt + s.x, static_cast<long double>(s.v) * dt + s.y,
            s.x, s.y);
}

}  // namespace velmora
