// velmora-batch --merge-fates: the fates files of a run split with --range joined into the
// whole run's, with the whole run's summary.
#pragma once

#include <iosfwd>

#include "batch/BatchOptions.h"

namespace velmora {

// Reads every input (options.mergeInputs, taken in options.directory), writes their rows in
// particle order to options.mergeFates and prints the summary of the run of
// options.particles particles released at options.initPosition: both byte for byte those of
// the single run, but for the diffusion lines, which the rows cannot give, and the fast
// engine's seed line, which only a --seed names. Throws Error, writing nothing, for an input that is no fates file, a row
// of a particle outside 1 to N, and particles missing or given more than once, each named.
void MergeFates(const BatchOptions& options, char decimalSeparator, std::ostream& out);

}  // namespace velmora
