// The fates file's text: a CSV with a header and one row per released particle, CR LF
// line ends, numbers in the shortest form that reads back as the same double.
#pragma once

#include <string>

#include "model/TrajectoryRun.h"

namespace velmora {

// "particle,fate,steps,t_end,x_end,y_end" and its line end.
std::string FatesHeader();

// Particle i (from 1) ended by fate after steps written steps, at time t (s) and position
// (x, y) (m): the values RunObserver::ParticleEnded gives.
std::string FatesRow(int i, ParticleFate fate, long steps, double t, double x, double y);

}  // namespace velmora
