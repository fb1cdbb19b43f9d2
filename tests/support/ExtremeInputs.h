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

// A case names only what differs from the window's initial inputs, with one particle.
struct ExtremeCase {
  const char* ratio = "0.5";
  const char* velocity = "0.5";
  const char* diameter = "1.0";
  const char* density = "1000";
  const char* count = "1";
  unsigned forces = kInitial;
  const char* message = "";  // the error's message; empty for a normal end
  long lines;
};

inline constexpr const char* kOverflow = "Floating point overflow";
inline constexpr const char* kDivision = "Floating point division by zero";
inline constexpr const char* kInvalid = "Invalid floating point operation";
inline constexpr const char* kProgress = "TProgressBar property out of range";

// Diameter d (µm) and density rho (kg/m^3) that end the run at its set-up, before the files,
// or that release the particle without a step.
constexpr ExtremeCase FailsAtSetUp(const char* d, const char* rho, const char* message) {
  return {.diameter = d, .density = rho, .message = message, .lines = kNoFiles};
}
constexpr ExtremeCase TakesNoStep(const char* d, const char* rho) {
  return {.diameter = d, .density = rho, .lines = 0};
}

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
    {.diameter = "0", .message = kDivision, .lines = kNoFiles},
    {.diameter = "-1", .lines = 0},
    {.diameter = "-121.4", .message = kOverflow, .lines = kNoFiles},
    {.diameter = "-1000", .message = kOverflow, .lines = kNoFiles},
    {.diameter = "1e-300", .message = kOverflow, .lines = 0},
    {.diameter = "1e300", .message = kOverflow, .lines = kNoFiles},
    {.diameter = "1e-30", .lines = 1},
    {.diameter = "1e30", .lines = 1},
    {.diameter = "1e30", .forces = kDrag, .lines = 1},
    // Diameter and density, by how the run ends.
    FailsAtSetUp("0", "0", kDivision), FailsAtSetUp("0", "-1", kDivision),
    FailsAtSetUp("0", "1e-300", kDivision), FailsAtSetUp("0", "1e300", kDivision),
    FailsAtSetUp("-121.4", "0", kOverflow), FailsAtSetUp("-121.4", "-1", kOverflow),
    FailsAtSetUp("-121.4", "1e300", kOverflow),
    FailsAtSetUp("-1000", "-1", kOverflow), FailsAtSetUp("-1000", "1e-300", kOverflow),
    FailsAtSetUp("1e300", "-1", kOverflow), FailsAtSetUp("1e300", "1e300", kOverflow),
    FailsAtSetUp("1e30", "1e300", kOverflow),
    TakesNoStep("-1", "0"), TakesNoStep("-1", "1e-300"), TakesNoStep("-1", "1e300"),
    TakesNoStep("1e-300", "0"), TakesNoStep("1e-300", "-1"), TakesNoStep("1e-300", "1e-300"),
    TakesNoStep("1e300", "0"),
    TakesNoStep("1e-30", "0"), TakesNoStep("1e-30", "-1"), TakesNoStep("1e-30", "1e-300"),
    TakesNoStep("1e30", "0"), TakesNoStep("1e30", "-1"),
    // In the first force evaluation, before any line, or once the first line is written.
    {.diameter = "1e-300", .density = "1e300", .message = kOverflow, .lines = 0},
    {.diameter = "1e30", .density = "1e-300", .message = kOverflow, .lines = 0},
    {.diameter = "1e300", .density = "1e-300", .message = kOverflow, .lines = 1},
    {.diameter = "1e-30", .density = "1e300", .message = kOverflow, .lines = 1},
    // Both below 0: a time step above 0, and steps until the particle reaches a plate.
    {.diameter = "-1", .density = "-1", .lines = kSomeLines},
    // dt = 1.79e303 s: a particle at rest reaches the time limit 100000·dt, still finite,
    // and the time t + dt overflows at the step after, once its line is written.
    {.diameter = "1000000", .density = "5.856826e300", .forces = 0, .message = kOverflow,
     .lines = kStepLimit},
    // Density alone.
    {.density = "0", .forces = kAll, .lines = 0},
    {.density = "-1", .lines = 0},
    {.density = "1e-300", .message = kOverflow, .lines = 0},
    {.density = "1e300", .message = kOverflow, .lines = 1},
    {.density = "1e300", .forces = kDrag, .lines = 1},
    // Plate velocity.
    {.velocity = "0", .forces = kDrag | kSaffman, .lines = kStepLimit},
    {.velocity = "-1", .forces = kAll, .message = kInvalid, .lines = 0},
    {.velocity = "1e308", .message = kOverflow, .lines = 0},
    {.velocity = "1e308", .forces = kSaffman, .message = kOverflow, .lines = 0},
    {.velocity = "-1e308", .message = kOverflow, .lines = 0},
    {.velocity = "-1e308", .forces = kSaffman, .message = kInvalid, .lines = 0},
    {.velocity = "1e-300", .forces = kDrag, .lines = kStepLimit},
    {.ratio = "1e-7", .velocity = "1e308", .forces = kGravity, .lines = kSomeLines},
    // Release height ratio.
    {.ratio = "-1", .lines = 0},
    {.ratio = "0", .velocity = "1e308", .forces = kAll, .lines = 0},
    {.ratio = "1", .lines = 0},
    {.ratio = "1e300", .lines = 0},
    {.ratio = "1e4000", .message = kOverflow, .lines = 0},
    // Number of particles.
    {.count = "0", .lines = 0},
    {.count = "-1", .message = kProgress, .lines = kNoFiles},
    {.diameter = "0", .count = "-1", .message = kProgress, .lines = kNoFiles},
    {.ratio = "1e4000", .diameter = "0", .density = "0", .count = "-1", .message = kProgress,
     .lines = kNoFiles},
    {.diameter = "0", .count = "0", .message = kDivision, .lines = kNoFiles},
    {.diameter = "1e300", .count = "0", .message = kOverflow, .lines = kNoFiles},
    {.ratio = "1e300", .velocity = "1e308", .density = "1e300", .count = "0", .forces = kAll,
     .lines = 0},
};

}  // namespace velmora::testing
