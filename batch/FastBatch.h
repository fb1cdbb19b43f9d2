// velmora-batch --engine fast: the run on the fast statistical engine, with the exact run's
// set-up errors, fates rows and summary, and the band and gap pictures drawn afterwards.
#pragma once

#include "batch/BatchOptions.h"
#include "batch/StudySummary.h"

namespace velmora {

class OutputFile;
class PlotViews;
class ProgressLine;

// The fast engine draws the band and gap views from this many particles, the range's first.
inline constexpr int kFastDrawnParticles = 100;

// Runs options' particles on the fast engine, on options.jobs threads, writing a row of
// fates (if not null) per particle in particle order, and returns the summary with the seed
// and, where the summary reports them, the diffusion estimates. Fields are converted in the
// exact run's order, and each fails with its error (Error) where the exact run would fail
// at its set-up or first step. views, if not null, are framed and get the traces of the
// first kFastDrawnParticles particles run. Ctrl-C stops claiming particles: the particles
// handed out are then 1 to k of the range.
StudySummary RunFastBatch(const BatchOptions& options, char separator, OutputFile* fates,
                          ProgressLine* progress, PlotViews* views);

}  // namespace velmora
