// velmora-batch --merge-fates: the fates files of a run split with --range joined into the
// whole run's, with the whole run's summary.
#pragma once

#include <iosfwd>

#include "batch/BatchOptions.h"
#include "model/Errors.h"

namespace velmora {

// Reads every input (options.mergeInputs, taken in options.directory), writes their rows in
// particle order to options.mergeFates and prints the summary of the run of
// options.particles particles released at options.initPosition: both byte for byte those of
// the single run, but for the diffusion lines, which the rows cannot give. A fates file
// names neither its engine nor its seed, so the seed line only repeats --engine fast --seed.
// Throws, writing nothing: UnreadableInput for an input that cannot be read; Error for an
// input that is no fates file, a row of a particle outside 1 to N, a row whose heights do
// not reach the release height, and particles missing or given more than once, each named.
// OUT is written only once every input has passed, and removed if writing it fails.
void MergeFates(const BatchOptions& options, char decimalSeparator, std::ostream& out);

// An input that could not be opened or read; what() is "cannot read PATH: <strerror>".
class UnreadableInput : public Error {
 public:
  using Error::Error;
};

// The merge as the command line runs it: its status (0 done, 1 failed), the summary on out
// and the reason for a failure on err.
int RunMergeFates(const BatchOptions& options, char decimalSeparator, std::ostream& out,
                  std::ostream& err);

}  // namespace velmora
