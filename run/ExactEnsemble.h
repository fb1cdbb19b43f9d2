// An ensemble on the exact engine, the designed program's particle loop bit for bit, on one
// thread or on several (run/ExactRun.h), with the trajectory files or store, the particle
// ends and the summary.
#pragma once

#include <functional>

#include "run/EnsemblePlan.h"
#include "run/ResolvedPlan.h"

namespace velmora {

class PlotViews;

// Runs plan's particles on the exact engine, on plan.jobs threads (one where the sinks give
// a trajectory store: only the files gather the threads' lines in order), calls each with
// every particle's end in particle order, and returns the summary with, where the summary
// reports them, the diffusion estimates. drawn, if not null, gets the live traces. Every
// thread's host reads the one resolved plan.
EnsembleSummary RunExactEnsemble(const ResolvedPlan& plan, const EnsembleSinks& sinks,
                                 const std::function<void(const ParticleEnd&)>& each,
                                 PlotViews* drawn);

// The exact run's set-up alone, with its errors, as Execute does it before its first
// particle.
void CheckExactSetUp(const ResolvedPlan& plan);

}  // namespace velmora
