// The summary printed after every run: particles released, steps written, each fate's
// count, fraction and binomial standard error, the run's highest and lowest heights and
// the captions MinY and MaxY that the window shows after its refit; then, where the run
// measured them, the diffusion estimates, and the fast engine's seed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "batch/BatchOptions.h"
#include "model/DiffusionStatistics.h"
#include "model/TrajectoryRun.h"

namespace velmora {

// Counts of a run's particle fates and the heights that fit its main view.
struct StudySummary {
  long released = 0;
  long steps = 0;
  std::array<long, 4> fates = {0, 0, 0, 0};  // in ParticleFate order
  double y0 = 0, yMax = 0, yMin = 0;         // m
  // Where Brownian motion is on and the plate at rest: D in x and y, mean u² and v².
  std::optional<DiffusionEstimates> diffusion;
  // The fast engine's seed, so that a run taken from the clock can be repeated.
  std::optional<std::uint64_t> seed;

  // One particle ended by fate after steps written steps.
  void Count(ParticleFate fate, long particleSteps) {
    ++released;
    steps += particleSteps;
    ++fates[static_cast<int>(fate)];
  }
};

std::string FormatSummary(const StudySummary& summary, char decimalSeparator);

// Whether a run's summary gives the diffusion estimates: with Brownian motion on and a plate
// velocity of 0, where the windows measure diffusion and not the shear's dispersion.
bool ReportsDiffusion(const BatchOptions& options, char decimalSeparator);

}  // namespace velmora
