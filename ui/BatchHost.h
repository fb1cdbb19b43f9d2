// velmora-batch: runs the trajectory run with no window, for scripted studies. The
// options take each field's text exactly as a user would type it in the window.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/RunHost.h"

namespace velmora {

struct BatchOptions {
  // The window's initial texts and switch states.
  std::string initPosition = "0.5";
  std::string velocity = "0.5";
  std::string diameter = "1.0";
  std::string density = "1000";
  std::string particles = "100";
  std::array<bool, 5> forces = {true, true, true, false, false};  // in Force order
  std::string directory = ".";
  bool help = false;
  // --seed: the force evaluations' seeds come from it instead of the clock.
  bool seeded = false;
  std::uint64_t seed = 0;
  std::string fates;      // --fates: the CSV of particle fates; empty for none
  std::string pngPrefix;  // --png: where the three views' pictures go; empty for none
};

// Parses argv[1..]; on a bad command line returns false with a one-line reason in error.
bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& options,
                       std::string& error);

std::string BatchUsage();

// Counts of a run's particle fates and the heights that fit its main view, as the summary
// prints them.
struct StudySummary {
  long released = 0;
  long steps = 0;
  std::array<long, 4> fates = {0, 0, 0, 0};  // in ParticleFate order
  double y0 = 0, yMax = 0, yMin = 0;         // m
};

// The summary printed after every run: particles released, steps written, each fate's
// count, fraction and binomial standard error, the run's highest and lowest heights and
// the captions MinY and MaxY that the window shows after its refit.
std::string FormatSummary(const StudySummary& summary, char decimalSeparator);

// Runs once; returns the exit status: 0 done, 1 the run failed (message on err, as the
// error box shows it), 2 a bad command line. The summary goes to out.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora
