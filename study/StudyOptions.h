// velmora-study's command line: the grid of --vary values, the runner's own inputs and
// where the table goes, read into a StudyPlan.
#pragma once

#include <string>
#include <vector>

#include "study/Study.h"

namespace velmora {

struct StudyOptions {
  // The inputs stay texts, read with the user's separator when the study converts them; the
  // inputs not given keep the plan's defaults, which are numbers.
  StudyPlan study;
  bool seeded = false;  // --seed given; otherwise the study's seed comes from the clock
  std::string directory = ".";
  bool help = false;
};

// Parses argv[1..] with the user's decimal separator (which decides the --vary list
// separator: ';' where it is ','); false with a one-line reason on a bad command line. The
// field texts are not converted here: CheckStudyValues does that.
bool ParseStudyOptions(const std::vector<std::string>& args, char decimalSeparator,
                       StudyOptions& options, std::string& error);

std::string StudyUsage();

}  // namespace velmora
