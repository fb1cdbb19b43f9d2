// Inside the fast engine: the run's per-step constants and a batch of particles held as
// structure of arrays, shared by the driver (FastEngine.cpp) and the vector kernel that
// Highway compiles once per SIMD target (FastEngineSimd.cpp). Not for other users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Philox.h"

namespace velmora::fast_detail {

struct Constants {
  double dt = 0, tMax = 0, y0 = 0;
  double gap = 0, xLimit = 0;   // m: the upper plate and the end of the traced stretch
  bool drag = false, brownian = false, gravity = false, saffman = false, virtualMass = false;
  bool diffusion = true;
  double inverseTau = 0;   // 1/s
  double shearRate = 0;    // U / 0.01, 1/s: the gas velocity is y times this
  double gravityAcceleration = 0;  // m/s^2
  double saffmanFactor = 0;  // 1/s: sqrt(U / 0.01) × 1.44e-5 / d, times the slip
  double amplitude = 0;    // m/s^2: sqrt(pi·S0/dt), times the normal number
  double virtualMassFactor = 0;  // 1/s: (1.2 / (2·rho_p)) / dt, times the velocity change
  // Philox's key for each of its ten rounds: (seed + r·Weyl) word by word, in 64-bit lanes.
  std::uint64_t roundKey0[kPhiloxRounds] = {};
  std::uint64_t roundKey1[kPhiloxRounds] = {};
};

// Columns of a batch, one value per lane.
enum Real {
  kX, kY, kU, kV, kUPrev, kVPrev, kT, kYMax, kYMin,
  // the open window: its start and its sums of u² and v²
  kStartX, kStartY, kWindowU2, kWindowV2,
  // the particle's diffusion sample so far
  kWindows, kSx1, kSx2, kSx3, kSx4, kSy1, kSy2, kSy3, kSy4, kSu2, kSu2Sq, kSv2, kSv2Sq,
  kRealColumns
};
enum Word {
  kParticle,   // from 1
  kStep,       // steps taken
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

// The target that AdvanceBatch dispatches to now, e.g. "AVX2".
std::string DispatchedTargetName();

}  // namespace velmora::fast_detail
