// One whole run: N particles released one after the other from the same point, each
// integrated with a fixed time step until it leaves the gap, runs out of time or reaches
// x = 7.5e-6 m; every step goes to Output.plt and Outplot.plt and to the views.
#pragma once

#include <string>

#include "model/RunHost.h"
#include "model/RunViews.h"
#include "model/TrajectoryStore.h"

namespace velmora {

// Why a particle ended: the first of the time loop's four tests that failed.
enum class ParticleFate { LowerPlate, UpperPlate, TimeLimit, XLimit };

// "lower_plate", "upper_plate", "time_limit", "x_limit".
const char* FateName(ParticleFate fate);

// Told of each particle's end and of the run's end, for studies over many particles.
// Called once per particle, never per step, and it changes nothing in the run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Particle i (from 1) ended by fate after steps written steps; t (s), x, y (m) are its
  // final time and position, which end it and are never written to the files.
  virtual void ParticleEnded(int i, ParticleFate fate, long steps, double t, double x,
                             double y) = 0;
  // After the wind-up: the release height that the replot used and the run's highest and
  // lowest heights (m). Not called for a run that an error ends.
  virtual void RunEnded(double y0, double yMax, double yMin) = 0;
};

// Keeps control until the run has ended (all particles, or the run flag found clear
// before a particle). Any error ends it at once and leaves it unchanged; the store is
// then released with what was written. output/TrajectoryFiles.h has the form that
// writes Output.plt and Outplot.plt in a directory.
void Execute(RunHost& host, RunViews& views, TrajectoryStore& store,
             RunObserver* observer = nullptr);

// "12%": i / N, times 100, in extended precision, rounded half to even.
std::string PercentText(int i, int n);

}  // namespace velmora
