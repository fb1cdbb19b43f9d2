// Extreme field texts and what a run must make of them, shared by the headless run's test
// and the window's. Each case is one particle at most, so even the slowest ends within
// its time limit of 100001 steps.
#pragma once

#include <cstdint>

#include "model/RunHost.h"

namespace velmora::testing {

// Force switches as a bit set in Force order.
inline constexpr unsigned kDrag = 1u << static_cast<int>(Force::Drag);
inline constexpr unsigned kBrownian = 1u << static_cast<int>(Force::Brownian);
inline constexpr unsigned kGravity = 1u << static_cast<int>(Force::Gravity);
inline constexpr unsigned kSaffman = 1u << static_cast<int>(Force::Saffman);
inline constexpr unsigned kVirtualMass = 1u << static_cast<int>(Force::VirtualMass);
inline constexpr unsigned kInitial = kDrag | kBrownian | kGravity;  // the window's start
inline constexpr unsigned kAll = kInitial | kSaffman | kVirtualMass;

// Lines of Output.plt after the run, or:
inline constexpr long kNoFiles = -1;    // the run failed before creating the files
inline constexpr long kSomeLines = -2;  // at least one, fewer than the time limit allows
inline constexpr long kStepLimit = 100001;

struct ExtremeCase {
  const char* ratio;
  const char* velocity;
  const char* diameter;
  const char* density;
  const char* count;
  unsigned forces;
  const char* message;  // the error's message; empty for a normal end
  long lines;
};

inline constexpr const char* kOverflow = "Floating point overflow";
inline constexpr const char* kDivision = "Floating point division by zero";
inline constexpr const char* kInvalid = "Invalid floating point operation";
inline constexpr const char* kProgress = "TProgressBar property out of range";

// Why each ends as it does (d in µm, rho in kg/m^3, dt = Cc·d²·rho / 0.003258):
// - d = 0 divides by zero in Cc; d <= -121.4 makes Cc exceed the double range. Both fail
//   at set-up, before the files.
// - A time step of 0 (rho = 0, or one too small for a double) or below 0 (rho and Cc of
//   opposite signs; Cc < 0 for d < 0) releases the particle but takes no step.
// - d = 1e300 with rho = 1000 or 1e300, or with rho = -1, puts dt beyond the double range.
// - A Brownian intensity beyond the double range (tiny d·tau) fails in the first force
//   evaluation, before any line; a fall of more than 1e308 m in one step fails when the
//   position is stored, after the step's line.
// - d = 1e-30 or 1e30 at rho = 1000 ends after one step far outside the gap.
// - A time step just below 1e308 / 100000 keeps the time limit finite but not the time
//   one step past it.
inline constexpr ExtremeCase kExtremeCases[] = {
    // Diameter alone.
    {"0.5", "0.5", "0", "1000", "1", kInitial, kDivision, kNoFiles},
    {"0.5", "0.5", "-1", "1000", "1", kInitial, "", 0},
    {"0.5", "0.5", "-121.4", "1000", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "-1000", "1000", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "1e-300", "1000", "1", kInitial, kOverflow, 0},
    {"0.5", "0.5", "1e300", "1000", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "1e-30", "1000", "1", kInitial, "", 1},
    {"0.5", "0.5", "1e30", "1000", "1", kInitial, "", 1},
    {"0.5", "0.5", "1e30", "1000", "1", kDrag, "", 1},
    // Diameter and density.
    {"0.5", "0.5", "0", "0", "1", kInitial, kDivision, kNoFiles},
    {"0.5", "0.5", "0", "-1", "1", kInitial, kDivision, kNoFiles},
    {"0.5", "0.5", "0", "1e-300", "1", kInitial, kDivision, kNoFiles},
    {"0.5", "0.5", "0", "1e300", "1", kInitial, kDivision, kNoFiles},
    {"0.5", "0.5", "-1", "0", "1", kInitial, "", 0},
    {"0.5", "0.5", "-1", "-1", "1", kInitial, "", kSomeLines},
    {"0.5", "0.5", "-1", "1e-300", "1", kInitial, "", 0},
    {"0.5", "0.5", "-1", "1e300", "1", kInitial, "", 0},
    {"0.5", "0.5", "-121.4", "0", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "-121.4", "-1", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "-121.4", "1e300", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "-1000", "-1", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "-1000", "1e-300", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "1e-300", "0", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e-300", "-1", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e-300", "1e-300", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e-300", "1e300", "1", kInitial, kOverflow, 0},
    {"0.5", "0.5", "1e300", "0", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e300", "-1", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "1e300", "1e-300", "1", kInitial, kOverflow, 1},
    {"0.5", "0.5", "1e300", "1e300", "1", kInitial, kOverflow, kNoFiles},
    {"0.5", "0.5", "1e-30", "0", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e-30", "-1", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e-30", "1e-300", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e-30", "1e300", "1", kInitial, kOverflow, 1},
    {"0.5", "0.5", "1e30", "0", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e30", "-1", "1", kInitial, "", 0},
    {"0.5", "0.5", "1e30", "1e-300", "1", kInitial, kOverflow, 0},
    {"0.5", "0.5", "1e30", "1e300", "1", kInitial, kOverflow, kNoFiles},
    // dt = 1.79e303 s: a particle at rest reaches the time limit 100000·dt, still finite,
    // and the time t + dt overflows at the step after, once its line is written.
    {"0.5", "0.5", "1000000", "5.856826e300", "1", 0, kOverflow, kStepLimit},
    // Density alone.
    {"0.5", "0.5", "1.0", "0", "1", kAll, "", 0},
    {"0.5", "0.5", "1.0", "-1", "1", kInitial, "", 0},
    {"0.5", "0.5", "1.0", "1e-300", "1", kInitial, kOverflow, 0},
    {"0.5", "0.5", "1.0", "1e300", "1", kInitial, kOverflow, 1},
    {"0.5", "0.5", "1.0", "1e300", "1", kDrag, "", 1},
    // Plate velocity.
    {"0.5", "0", "1.0", "1000", "1", kDrag | kSaffman, "", kStepLimit},
    {"0.5", "-1", "1.0", "1000", "1", kAll, kInvalid, 0},
    {"0.5", "1e308", "1.0", "1000", "1", kInitial, kOverflow, 0},
    {"0.5", "1e308", "1.0", "1000", "1", kSaffman, kOverflow, 0},
    {"0.5", "-1e308", "1.0", "1000", "1", kInitial, kOverflow, 0},
    {"0.5", "-1e308", "1.0", "1000", "1", kSaffman, kInvalid, 0},
    {"0.5", "1e-300", "1.0", "1000", "1", kDrag, "", kStepLimit},
    {"1e-7", "1e308", "1.0", "1000", "1", kGravity, "", kSomeLines},
    // Release height ratio.
    {"-1", "0.5", "1.0", "1000", "1", kInitial, "", 0},
    {"0", "1e308", "1.0", "1000", "1", kAll, "", 0},
    {"1", "0.5", "1.0", "1000", "1", kInitial, "", 0},
    {"1e300", "0.5", "1.0", "1000", "1", kInitial, "", 0},
    {"1e4000", "0.5", "1.0", "1000", "1", kInitial, kOverflow, 0},
    // Number of particles.
    {"0.5", "0.5", "1.0", "1000", "0", kInitial, "", 0},
    {"0.5", "0.5", "1.0", "1000", "-1", kInitial, kProgress, kNoFiles},
    {"0.5", "0.5", "0", "1000", "-1", kInitial, kProgress, kNoFiles},
    {"1e4000", "0.5", "0", "0", "-1", kInitial, kProgress, kNoFiles},
    {"0.5", "0.5", "0", "1000", "0", kInitial, kDivision, kNoFiles},
    {"0.5", "0.5", "1e300", "1000", "0", kInitial, kOverflow, kNoFiles},
    {"1e300", "1e308", "1.0", "1e300", "0", kAll, "", 0},
};

}  // namespace velmora::testing
