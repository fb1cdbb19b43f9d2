// The fates files of a run split into ranges joined into the whole run's, with the whole
// run's summary.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Errors.h"
#include "run/EnsemblePlan.h"

namespace velmora {

// What a merge joins, and the run it joins them into.
struct FatesMerge {
  std::string directory = ".";      // relative paths are taken here
  std::string output;               // the merged fates file
  std::vector<std::string> inputs;  // the fates files of the split's ranges
  FieldInput particles = FieldInput::Default(Field::NumParticle);      // the run's N
  FieldInput initPosition = FieldInput::Default(Field::InitPosition);  // its release ratio
  // A fates file names neither its engine nor its seed: the summary's seed only repeats this.
  std::optional<std::uint64_t> seed;
  // Told the file about to be written, before it is created, so that an interrupt can
  // remove it: a temporary beside the output, or the output itself where none can be made.
  std::function<void(const std::string&)> writing;
};

// Reads every input, writes their rows in particle order to the output and returns the
// summary of the run of N particles released at initPosition: both those of the single run
// byte for byte, but for the diffusion lines, which the rows cannot give.
// Throws, writing nothing: UnreadableInput for an input that cannot be read; Error for an
// input that is no fates file, a row of a particle outside 1 to N, a row whose heights do
// not reach the release height, and particles missing or given more than once, each named.
// The output is written only once every input has passed. A regular or new output is
// written as a temporary in its folder and renamed over it once complete, so that a failure
// leaves it as it was; any other (a device, a link) is written directly and removed if
// writing it fails.
// The inputs are read as streams, twice (to check, then to copy): memory stays flat in their
// size, as a split's file keeps only its first and last particle; a line longer than any row
// (kLongestFatesRow) is refused unread, and an input that changes in between is an Error.
EnsembleSummary MergeFates(const FatesMerge& merge, char decimalSeparator);

// An input that could not be opened or read; what() is "cannot read PATH: <strerror>".
class UnreadableInput : public Error {
 public:
  using Error::Error;
};

}  // namespace velmora
