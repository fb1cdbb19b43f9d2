// Inside the fast engine: the run's per-step constants and a batch of particles held as
// structure of arrays, shared by the driver (FastEngine.cpp) and the vector kernel that
// Highway compiles once per SIMD target (FastEngineSimd.cpp). Not for other users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Philox.h"

namespace velmora::fast_detail {

// A per-run factor of the step, value × scale × rescale. The powers of two scale and rescale
// are 1 unless the factor lies beyond the double range, as 1/tau does for a time step below
// some 1e-309 s. The exact engine divides in 80-bit arithmetic there and its acceleration
// may well be finite; x × value, a double, then times the powers of two gives the same
// rounded double as x × factor would, or an infinity exactly where that leaves the range.
// (A factor of 2^2100 or more is held as about 2^2100: every nonzero double times either
// leaves the range.)
struct Factor {
  double value = 0, scale = 1, rescale = 1;
};

struct Constants {
  double dt = 0, tMax = 0, y0 = 0;
  double gap = 0, xLimit = 0;   // m: the upper plate and the end of the traced stretch
  // The time after k steps, the exact engine's sum, for k = 0 to stepLimit: the first time
  // that is not below tMax is the last, so a particle runs out of time at step stepLimit.
  const double* times = nullptr;
  std::uint64_t stepLimit = 0;
  bool drag = false, brownian = false, gravity = false, saffman = false, virtualMass = false;
  bool diffusion = true;
  Factor inverseTau;         // 1/s
  Factor shearRate;          // U / 0.01, 1/s: the gas velocity is y times this
  double gravityAcceleration = 0;  // m/s^2
  Factor saffmanFactor;      // 1/s: sqrt(U / 0.01) × 1.44e-5 / d, times the slip
  Factor amplitude;          // m/s^2: sqrt(pi·S0/dt), times the normal number
  Factor virtualMassFactor;  // 1/s: (1.2 / (2·rho_p)) / dt, times the velocity change
  // Philox's key for each of its ten rounds: (seed + r·Weyl) word by word, in 64-bit lanes.
  std::uint64_t roundKey0[kPhiloxRounds] = {};
  std::uint64_t roundKey1[kPhiloxRounds] = {};
};

// Columns of a batch, one value per lane.
enum Real {
  kX, kY, kU, kV, kUPrev, kVPrev, kYMax, kYMin,
  // the open window: its start and its sums of u² and v²
  kStartX, kStartY, kWindowU2, kWindowV2,
  // the particle's diffusion sample so far
  kWindows, kSx1, kSx2, kSx3, kSx4, kSy1, kSy2, kSy3, kSy4, kSu2, kSu2Sq, kSv2, kSv2Sq,
  kRealColumns
};
enum Word {
  kParticle,   // from 1
  kStep,       // steps taken; the time is Constants::times[steps]
  kWindowEnd,  // the step at which the open window closes
  kBurnIn,     // all ones until the first window opens
  kActive,     // all ones while the lane runs a particle
  kWordColumns
};

struct Batch {
  std::size_t lanes = 0;  // a multiple of every vector width
  double* real[kRealColumns] = {};
  std::uint64_t* word[kWordColumns] = {};
  // Called by the kernel for each lane whose particle has ended, with the lane's columns
  // up to date; it records the particle and puts the next one in the lane, or clears
  // kActive. The kernel reloads the lane afterwards.
  void (*retire)(void* owner, std::size_t lane) = nullptr;
  void* owner = nullptr;
};

// Runs every active lane of the batch for up to `steps` time steps.
void AdvanceBatch(const Constants& c, Batch& batch, std::int64_t steps);

// Brownian pairs from the kernel's own generator and transform (FastBrownianPairs).
void BrownianPairs(const Constants& c, std::uint64_t first, std::uint32_t step,
                   std::size_t count, double* etaX, double* etaY);

// The kernel's Box–Muller transform of given 64-bit numbers (FastBoxMuller).
void BoxMullerOfWords(const std::uint64_t* w01, const std::uint64_t* w23, std::size_t count,
                      double* etaX, double* etaY);

// The stages of a step, each alone on one vector of lanes, `iterations` times: for the
// per-stage benchmarks. Returns a sum that depends on every result.
enum Stage { kStageGenerator, kStageUniforms, kStageNormals, kStageForces, kStageExitTests };
double StageLoop(const Constants& c, int stage, std::int64_t iterations);
std::size_t LanesPerVector();

// The target that AdvanceBatch dispatches to now, e.g. "AVX2".
std::string DispatchedTargetName();

}  // namespace velmora::fast_detail
