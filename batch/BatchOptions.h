// The runner's command line: each field's text exactly as a user would type it in the
// window, the force switches, where the files go and the study options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/RunHost.h"
#include "model/TrajectoryRun.h"
#include "run/EnsemblePlan.h"

namespace velmora {

struct BatchOptions {
  // The fields' texts as typed; none where the option is not given, for the run's default
  // number, which no locale can fail.
  std::optional<std::string> initPosition;
  std::optional<std::string> velocity;
  std::optional<std::string> diameter;
  std::optional<std::string> density;
  std::optional<std::string> particles;
  ForceSet forces = ForceSet::Defaults();
  std::string directory = ".";
  bool help = false;
  // --seed: the force evaluations' seeds come from it instead of the clock.
  bool seeded = false;
  std::uint64_t seed = 0;
  std::string fates;      // --fates: the CSV of particle fates; empty for none
  std::string pngPrefix;  // --png: where the three views' pictures go; empty for none
  // --range A:B: only particles A to B of the run (checked against N before the run).
  bool ranged = false;
  ParticleRange range;
  int jobs = 1;  // --jobs: threads tracing particles; 0 for one per CPU the process may run on
  bool noTrajectories = false;  // --no-trajectories: neither Output.plt nor Outplot.plt
  Engine engine = Engine::Exact;  // --engine
  // --merge-fates OUT IN...: no run; the fates files of a split joined into OUT.
  std::string mergeFates;
  std::vector<std::string> mergeInputs;
};

// The run the options ask for (no merge).
EnsemblePlan EnsemblePlanOf(const BatchOptions& options);

// Parses argv[1..]; on a bad command line returns false with a one-line reason in error.
bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& options,
                       std::string& error);

// The --help text, also printed after the reason for a bad command line.
std::string BatchUsage();

}  // namespace velmora
