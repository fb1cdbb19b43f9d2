// The fast statistical engine: the exact engine's model (model/ForceModel.h,
// model/TrajectoryRun.h) in double precision, vectorised across particles, for studies that
// need the statistics of many particles rather than the exact engine's bits. It writes no
// trajectory and draws nothing: it gives each particle's end and its diffusion sample.
//
// The same model:
//   - Cc, the relaxation time, the time step, S0, the Saffman and virtual-mass factors are
//     those of model/ModelTerms.h, formed once per run by the exact engine's own functions;
//     the five terms are summed per step in double, in the exact engine's order, with the
//     per-run factors multiplied in (1/tau, U/0.01, k/dt) where the exact engine divides;
//   - the semi-implicit step: velocity first, then the position with the new velocity;
//   - the time as the exact run sums it, each t + dt in extended precision stored as a
//     double: the same for every particle, so summed once per run, and a particle runs out
//     of time at the same step and with the same t_end as in the exact run;
//   - the exit tests before every step, in order: lower plate (y <= 0), upper plate
//     (y >= 0.01), time limit (t >= 100000·dt), x limit (x >= 7.5e-6 m); the vector step
//     tests against the doubles nearest the limits, which give the same answers for doubles
//     as ExitFate's extended ones;
//   - a particle's steps, t_end, x_end and y_end mean what the exact run's RunObserver reports;
//     y_max and y_min are the particle's own extremes, the release height and the final
//     position included.
// What differs: the Brownian pair of step j of particle i comes from Philox4x32-10 keyed by
// (seed, i, j) (model/Philox.h) through a vectorised Box–Muller, instead of the reseeded
// 32-bit generator; and the arithmetic is double, not 80-bit. Results therefore do not depend
// on the batch size, the thread or the range a particle runs in, nor on the SIMD target:
// the engine's arithmetic never fuses a multiplication and an addition, its own logarithm,
// sine and cosine included, so AVX-512, AVX2, SSE4, SSSE3 and the scalar build give the same
// bits (SimdTargetNames and SetSimdTarget below, and the tests).
//
// Errors. Set-up is the exact engine's: the constructor throws its MathError where the exact
// run fails before the first particle (zero diameter: "Floating point division by zero";
// a negative diameter of 121.4 µm or more, or a time step, time limit or release height
// beyond the double range: "Floating point overflow"). The constructor then goes through
// the exact engine's first step at the release point, term by term with its arithmetic:
// where that fails (a negative plate velocity with Saffman lift: "Invalid floating point
// operation"; a Brownian intensity beyond the double range: "Floating point overflow"),
// every particle would fail alike, and Run throws that error before any particle, unless
// the range is empty or no particle takes a step. A per-step factor that the vector step
// multiplies by where the exact engine divides (1/tau, U/0.01, k/dt, ...) may lie beyond the
// double range where the exact engine's quotient does not: it is held scaled by powers of
// two (fast_detail::Factor), so that it fails only where the exact engine's acceleration
// does. Inputs that end every particle at its release (release ratio outside (0, 1),
// density 0, a negative time step) give results with no step and no error, as in the exact
// run. A value that leaves the double range during a run ends its particle at once (an
// infinite or undefined position fails an exit test, and nothing in the step makes a NaN
// without an infinity first), and Run throws "Floating point overflow" when that particle is
// retired; the callback has then received a prefix of the range, in particle order. So does
// a time that overflows, at the step where the exact run's does. Within some rounding of the
// largest double, a double intermediate of the step can overflow where the exact engine's
// 80-bit one does not.
//
// Wiring for the runner: one FastEngine per run; Run is const and keeps all its state in
// the call, so threads may run different ranges of one engine at once. Results arrive in
// particle order; consumers add the diffusion samples in that order (DiffusionSample +=)
// and estimate with EstimateDiffusion(total, TimeStep(), RelaxationTime()).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/DiffusionStatistics.h"
#include "model/RunInputs.h"
#include "model/TrajectoryRun.h"

namespace velmora {

namespace fast_detail {
struct Constants;
}

// The run's inputs as numbers, in the extended precision that the field conversion
// (ParseRealField) gives, so that d, rho_p and the time step are the exact run's.
struct FastRunInputs {
  // The window's first texts: release height as a ratio of the gap, the plate's velocity
  // in m/s, the diameter in µm (times 1e-6 as the model does) and the density in kg/m^3.
  long double releaseRatio = DefaultFieldNumber(Field::InitPosition);
  long double plateVelocity = DefaultFieldNumber(Field::Velocity);
  long double diameter = DefaultFieldNumber(Field::DiameterEdit);
  long double density = DefaultFieldNumber(Field::DensityEdit);
  ForceSet forces = ForceSet::Defaults();  // fixed for the run
  std::uint64_t seed = 0;
};

// How the engine holds its particles. Neither changes a result.
struct FastEngineOptions {
  // Particles stepped side by side: a batch's state (about 260 bytes a lane) stays in the
  // first-level cache. Rounded up to a multiple of the vector width.
  int batchLanes = 64;
  // A free lane takes the next particle only while it is fewer than this many particles
  // ahead of the oldest one still running: finished results wait here to be handed out
  // in particle order, so memory stays bounded whatever the range.
  int orderWindow = 16384;
  // Off only to measure what the statistics cost; the samples are then zero.
  bool diffusion = true;
};

std::size_t FastStageLoop(const std::string& stage, std::int64_t iterations);

class FastEngine {
 public:
  // Throws MathError where the exact run fails at its set-up (see above).
  explicit FastEngine(const FastRunInputs& inputs, FastEngineOptions options = {});

  // Runs particles first to last (from 1, inclusive; empty when last < first) and calls
  // each once per particle, in particle order, from the calling thread. Holds one batch and
  // at most orderWindow finished results, whatever the range. std::invalid_argument for a
  // first particle below 1.
  void Run(std::int64_t first, std::int64_t last,
           const std::function<void(const ParticleEnd&)>& each) const;
  // The same, collected.
  std::vector<ParticleEnd> RunRange(std::int64_t first, std::int64_t last) const;
  // Runs particle i alone and calls each with its position (m) after every step, the one
  // that ends it included: the same particle as in Run, bit for bit, for drawing a few.
  // One kernel call per step, so several times slower per step than Run. Throws as Run.
  void Trace(std::int64_t i, const std::function<void(double x, double y)>& each) const;

  double TimeStep() const { return m_dt; }        // s
  double RelaxationTime() const { return m_tau; }  // s, as the force model forms it
  double TimeLimit() const { return m_tMax; }      // s
  double ReleaseHeight() const { return m_y0; }    // m
  // False where every particle ends at its release (see above).
  bool TakesSteps() const { return m_takesSteps; }

 private:
  FastRunInputs m_inputs;
  FastEngineOptions m_options;
  double m_d = 0, m_dt = 0, m_tau = 0, m_tMax = 0, m_y0 = 0;
  // Per-step factors, in the extended precision they are formed in, which holds them where
  // a double would overflow; the error of the exact first step is thrown by Run (see above).
  long double m_inverseTau = 0, m_shearRate = 0, m_saffman = 0, m_amplitude = 0,
              m_virtualMass = 0;
  std::string m_stepError;
  bool m_takesSteps = false;
  // The time after k steps, k = 0, 1, ..., as the exact run sums it, up to the first that is
  // not below the time limit (infinite where the sum overflows): the same for every
  // particle, so formed once, some 100001 values.
  std::vector<double> m_times;

  // The kernel's constants of this run.
  void SetUp(fast_detail::Constants& c) const;
  friend std::size_t FastStageLoop(const std::string& stage, std::int64_t iterations);
};

// The SIMD instruction sets. Highway picks the best one the processor has at the first run;
// a test or a benchmark can force a narrower one. The choice is process-wide: change it only
// while no engine runs.
std::string SimdTargetName();                   // the one runs use now, e.g. "AVX3", "AVX2"
// Those this processor can use, best first; it lifts a restriction for a moment, so it too
// is for a time when no engine runs.
std::vector<std::string> SimdTargetNames();
// Restricts runs to the named target; throws std::invalid_argument for a name that is not
// in SimdTargetNames(). An empty name restores the automatic choice.
void SetSimdTarget(const std::string& name);

// The same targets by the names users choose them with (VELMORA_SIMD): "avx512", "avx2",
// "sse4", "ssse3" and "scalar", the engine's build without SIMD.
// Those this processor has, best first; found once, at the first call, and kept.
std::vector<std::string> SimdChoices();
// Why `choice` cannot be used here, as one line that starts with the choice in quotes;
// empty when it can. An empty choice is the automatic one and always can.
std::string SimdChoiceProblem(const std::string& choice);
// Restricts runs to `choice` (an empty one restores the automatic choice), or throws
// std::invalid_argument with SimdChoiceProblem. Changes nothing where the choice is already
// in force, so a run that chooses what the runs before it chose disturbs no engine running.
void ChooseSimd(const std::string& choice);

// The engine's own Brownian pairs of `count` particles from `first` at one step, through
// the same vector code as a run: for checks against the scalar reference of model/Philox.h.
void FastBrownianPairs(std::uint64_t seed, std::uint64_t first, std::uint32_t step,
                       std::size_t count, double* etaX, double* etaY);

// The stages of the engine's step alone, on the default inputs and the current target,
// for the per-stage benchmarks: "generator" (Philox), "uniforms" (and the two uniform
// numbers), "normals" (the Brownian pairs, drawn as a run draws them), "forces" (the force
// terms, kick and drift on a fixed pair), "exits" (those and the exit tests). Runs one
// vector of lanes `iterations` times and returns the number of lanes per vector.
// std::invalid_argument for another stage.
std::size_t FastStageLoop(const std::string& stage, std::int64_t iterations);

// The engine's Box–Muller transform of given generator output: w01 = w1·2^32 + w0 and
// w23 = w3·2^32 + w2 of each pair (model/Philox.h), for checks at chosen u1 and u2.
void FastBoxMuller(const std::uint64_t* w01, const std::uint64_t* w23, std::size_t count,
                   double* etaX, double* etaY);

}  // namespace velmora
