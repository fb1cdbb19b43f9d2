// The exact engine's particles on several threads. Each thread has a host, views and
// random generator of its own and runs the model's single-threaded particle loop; the
// calling thread does the set-up, writes each particle's lines, fates and extremes in
// particle order as they come in, and winds the run up. So every output is the same for
// any number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "model/TrajectoryRun.h"

namespace velmora {

class TrajectoryFiles;

// What one thread of the run owns: nothing of it is shared with another thread. The views
// are framed by the thread itself before its first particle.
struct RunThread {
  RunHost* host;
  RunViews* views;
  RandomGenerator random;
};

// The steps of all threads so far and the particles done, each in flight counted by its
// share of the most steps a particle can take. Called on the calling thread.
using ParallelProgress = std::function<void(long steps, double particlesDone)>;

// What may be traced ahead of the next particle to be written, so that memory does not
// grow with the number of particles: at most this many particles per thread, and no new one
// while the finished ones waiting hold this many bytes of step lines (each particle in
// flight adds at most 100001 lines of 48 bytes, 4.8 MB). Short particles can run far ahead
// of a long one, long ones are held to a few.
inline constexpr int kParticlesAheadPerThread = 64;
inline constexpr std::size_t kWaitingLinesBytes = 8u << 20;

// As Execute, with the particles of range traced on threads (one per entry). files is the
// run's store, or null for a run that keeps no trajectories. Each thread claims the next
// particle in order while its host's run flag is set, so a stop leaves particles 1..k (of
// the range) written with nothing after a gap. An error in a particle ends the run with
// the error of the first failing particle, after the particles before it and the lines the
// failing one wrote, as on one thread. tracesDone runs once the threads are done, before
// the wind-up, to gather their drawing into views.
void ExecuteOnThreads(RunHost& host, RunViews& views, TrajectoryFiles* files,
                      std::vector<RunThread>& threads, RunObserver* observer,
                      ParticleRange range, const ParallelProgress& progress,
                      const std::function<void()>& tracesDone);

}  // namespace velmora
