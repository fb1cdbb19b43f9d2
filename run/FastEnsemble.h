// An ensemble on the fast statistical engine, with the exact run's set-up errors, particle
// ends and summary, and the band and gap views drawn afterwards.
#pragma once

#include <functional>
#include <string>

#include "run/EnsemblePlan.h"
#include "run/ResolvedPlan.h"
#include "run/Jobs.h"

namespace velmora {

class PlotViews;

// Runs plan's particles on the fast engine, on plan.jobs threads, calls each with every
// particle's end in particle order, and returns the summary with the seed and, where the
// summary reports them, the diffusion estimates. Fields are converted in the exact run's
// order, and each fails with its error (Error) where the exact run would fail at its set-up
// or first step. views, if not null, are framed and get the traces of the first
// kFastDrawnParticles particles run. A stop request stops claiming particles: the particles
// handed out are then 1 to k of the range.
EnsembleSummary RunFastEnsemble(const ResolvedPlan& plan, const EnsembleSinks& sinks,
                                const std::function<void(const ParticleEnd&)>& each,
                                PlotViews* views);

// The fast engine's set-up alone, with its errors: the particle count, the diameter and
// density with the time step and time limit they give, the release height.
void CheckFastSetUp(const ResolvedPlan& plan);

// The fast engine's SIMD target from the environment variable VELMORA_SIMD ("avx512",
// "avx2", "sse4", "ssse3" or "scalar"; unset or empty: the best this processor has). Each
// fast run reads it as it starts. The reason it cannot be used, e.g. "VELMORA_SIMD: no
// target 'avx512' on this processor (have: avx2, sse4, ssse3, scalar)"; empty when it can.
std::string SimdEnvironmentProblem();
// Puts VELMORA_SIMD in force, or throws std::invalid_argument with that reason.
void UseSimdEnvironment();

}  // namespace velmora
