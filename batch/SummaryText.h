// The summary printed after every run: particles released, steps written, each fate's
// count, fraction and binomial standard error, the run's highest and lowest heights and
// the captions MinY and MaxY that the window shows after its refit; then, where the run
// measured them, the diffusion estimates, and the fast engine's seed.
#pragma once

#include <string>

#include "run/EnsemblePlan.h"

namespace velmora {

std::string FormatSummary(const EnsembleSummary& summary, char decimalSeparator);

}  // namespace velmora
