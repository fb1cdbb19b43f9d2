// The summary printed after every run: particles released, steps written, each fate's
// count, fraction and binomial standard error, the run's highest and lowest heights and
// the captions MinY and MaxY that the window shows after its refit.
#pragma once

#include <array>
#include <string>

#include "model/TrajectoryRun.h"

namespace velmora {

// Counts of a run's particle fates and the heights that fit its main view.
struct StudySummary {
  long released = 0;
  long steps = 0;
  std::array<long, 4> fates = {0, 0, 0, 0};  // in ParticleFate order
  double y0 = 0, yMax = 0, yMin = 0;         // m

  // One particle ended by fate after steps written steps.
  void Count(ParticleFate fate, long particleSteps) {
    ++released;
    steps += particleSteps;
    ++fates[static_cast<int>(fate)];
  }
};

std::string FormatSummary(const StudySummary& summary, char decimalSeparator);

}  // namespace velmora
