// One whole run: N particles released one after the other from the same point, each
// integrated with a fixed time step until it leaves the gap, runs out of time or reaches
// x = 7.5e-6 m; every step goes to Output.plt and Outplot.plt and to the views.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "model/DiffusionStatistics.h"
#include "model/ModelTerms.h"
#include "model/RandomGenerator.h"
#include "model/RunHost.h"
#include "model/RunViews.h"
#include "model/TrajectoryStore.h"

namespace velmora {

// "lower_plate", "upper_plate", "time_limit", "x_limit".
const char* FateName(ParticleFate fate);

// How one particle ended, on either engine.
struct ParticleEnd {
  std::int64_t particle = 0;   // its number in the run, from 1
  ParticleFate fate = ParticleFate::XLimit;
  std::int64_t steps = 0;      // steps taken, each written to the store
  double t = 0, x = 0, y = 0;  // final time (s) and position (m): they end it, never written
  double yMax = 0, yMin = 0;   // its own highest and lowest heights (m), release included
  DiffusionSample diffusion;   // its windows of displacement and mean square velocity
};

// Takes a particle's extremes into a run's, particle by particle in order: with strict
// comparisons the first of equal heights (0 and -0, say) stays, as in one pass over every
// step, so a run's extremes do not depend on how its particles were split.
inline void TakeExtremes(const ParticleEnd& end, double& yMax, double& yMin) {
  if (end.yMax > yMax) yMax = end.yMax;
  if (end.yMin < yMin) yMin = end.yMin;
}

// Told of each particle's end and of the run's end, for studies over many particles.
// Called once per particle, in particle order, never per step, and it changes nothing in
// the run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Particle i (from 1) ended as end says.
  virtual void ParticleEnded(int i, const ParticleEnd& end) = 0;
  // After the wind-up: the release height that the replot used and the run's highest and
  // lowest heights (m). Not called for a run that an error ends.
  virtual void RunEnded(double y0, double yMax, double yMin) = 0;
};

// Which of the run's N particles are released: first to last (from 1); last is cut to N.
// Each released particle is traced exactly as in the run of all N.
struct ParticleRange {
  int first = 1;
  int last = std::numeric_limits<int>::max();
};

// Keeps control until the run has ended (all particles of the range, or the run flag found
// clear before a particle). Any error ends it at once and leaves it unchanged; the store is
// then released with what was written. A store that keeps no trajectories leaves the main
// view as drawn live, with no replot. output/TrajectoryFiles.h has the form that writes
// Output.plt and Outplot.plt in a directory.
void Execute(RunHost& host, RunViews& views, TrajectoryStore& store, RandomGenerator& random,
             RunObserver* observer = nullptr, ParticleRange range = {});

// The run's phases, for a driver that traces particles on several threads: the set-up and
// the wind-up on one host, each particle on a host, views, store and generator of its own.
// Execute is SetUpRun, TraceParticle for each particle while the run flag is set, and
// WindUpRun.

// The values fixed at a run's set-up.
struct RunValues {
  int n = 0;         // particles in the whole run
  double dt = 0;     // time step (s)
  double tMax = 0;   // time limit of each particle (s)
  double y0 = 0;     // release height (m)
};
RunValues SetUpRun(RunHost& host, RunViews& views, TrajectoryStore& store);
// Releases particle i and traces it to its end.
ParticleEnd TraceParticle(RunHost& host, RunViews& views, TrajectoryStore& store,
                          RandomGenerator& random, const RunValues& run, int i);
// Closes the store, replots the main view from it (if it keeps trajectories) fitted to the
// run's extremes, and returns the window to its idle state. Returns the replot's y0.
double WindUpRun(RunHost& host, RunViews& views, TrajectoryStore& store, double yMax,
                 double yMin);

// Whatever ends a run, no handle of its store outlives it.
class ReleaseAtExit {
 public:
  explicit ReleaseAtExit(TrajectoryStore& store) : m_store(store) {}
  ~ReleaseAtExit() { m_store.Abandon(); }
  ReleaseAtExit(const ReleaseAtExit&) = delete;
  ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;

 private:
  TrajectoryStore& m_store;
};

// "12%": i / N, times 100, in extended precision, rounded half to even.
std::string PercentText(int i, int n);

}  // namespace velmora
