// One typed way to run an ensemble on either engine, under every front end: the runner's
// command line, the study and the Python module build an EnsemblePlan, resolve its fields
// once (run/ResolvedPlan.h) and call RunEnsemble; the forms that take an EnsemblePlan resolve
// it with the user's separator of that moment.
#pragma once

#include <string>

#include "run/EnsemblePlan.h"
#include "run/ResolvedPlan.h"

namespace velmora {

// Why plan cannot run, in the command line's words, without touching a file: a range past
// N, two outputs that are one file, trajectory files asked of the fast engine, a
// VELMORA_SIMD that the fast engine cannot use here (run/FastEnsemble.h). Empty when
// none. A particle count that is no integer is left to the run, which fails on it.
std::string EnsemblePlanProblem(const EnsemblePlan& plan);
std::string EnsemblePlanProblem(const ResolvedPlan& plan);

// Runs plan and returns its summary. Throws the run's Error (the message the window shows)
// where the run fails, after the particles before the failing one have reached the sinks,
// and std::invalid_argument with EnsemblePlanProblem's reason before anything is written.
EnsembleSummary RunEnsemble(const EnsemblePlan& plan, const EnsembleSinks& sinks = {});
EnsembleSummary RunEnsemble(const ResolvedPlan& plan, const EnsembleSinks& sinks = {});

// The run's set-up alone, as RunEnsemble would do it before its first particle: throws the
// same Error where the set-up fails (a zero diameter, a time step out of range, a particle
// count that is no number). Writes nothing and draws no random number.
void CheckEnsembleSetUp(const EnsemblePlan& plan);
void CheckEnsembleSetUp(const ResolvedPlan& plan);

}  // namespace velmora
