// The plan of an ensemble run and what it leaves: its fields, switches, engine and outputs,
// the summary, the progress and the sinks the results go to. Every runner of run/ reads
// these; run/Ensemble.h dispatches a plan to the engine's runner.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/DiffusionStatistics.h"
#include "model/RunHost.h"
#include "model/TrajectoryRun.h"
#include "model/TrajectoryStore.h"

namespace velmora {

class PlotViews;

// Which engine traces the particles: the designed program's, bit for bit, or the fast
// statistical one (model/FastEngine.h).
enum class Engine { Exact, Fast };

// A field of the run: a number, or a text as a user types it in the window.
// A number stands for its shortest round-trip decimal text read with '.', whatever the
// locale: 0.1 gives the extended value nearest 0.1, as the text "0.1" does. A text is read
// with the user's decimal separator, as the window reads it, and fails where it would.
class FieldInput {
 public:
  FieldInput(double number);       // NOLINT: a number is a field
  FieldInput(std::int64_t count);  // NOLINT: the particle count
  FieldInput(int count) : FieldInput(std::int64_t{count}) {}  // NOLINT
  FieldInput(std::string text);    // NOLINT
  FieldInput(const char* text) : FieldInput(std::string(text)) {}  // NOLINT
  // The field's text at the window's start, read with '.' as a number is.
  static FieldInput Default(Field field);

  bool IsText() const { return m_isText; }
  // What the run converts, and the separator it is read with where userSeparator is the
  // user's: '.' for a number.
  const std::string& Text() const { return m_text; }
  char Separator(char userSeparator) const { return m_isText ? userSeparator : '.'; }

 private:
  std::string m_text;
  bool m_isText = false;
};

// Everything that makes a run: its fields, switches, engine, seed, particles and outputs.
// Defaults are the window's first texts, read as numbers, so they never fail under any locale.
struct EnsemblePlan {
  FieldInput initPosition = FieldInput::Default(Field::InitPosition);  // ratio of the gap
  FieldInput velocity = FieldInput::Default(Field::Velocity);          // m/s
  FieldInput diameter = FieldInput::Default(Field::DiameterEdit);      // µm
  FieldInput density = FieldInput::Default(Field::DensityEdit);        // kg/m^3
  FieldInput particles = FieldInput::Default(Field::NumParticle);
  ForceSet forces = ForceSet::Defaults();
  Engine engine = Engine::Exact;
  // The seeds: from this one by particle (exact: and evaluation), else the clock.
  std::optional<std::uint64_t> seed;
  // Only particles first to last of the run (checked against N before the run).
  std::optional<ParticleRange> range;
  int jobs = 1;  // threads tracing particles; 0 for one per CPU the process may run on

  // Files; relative paths are taken in directory. Output.plt and Outplot.plt where
  // trajectories is set (exact engine only) and the sinks give no store; the fates CSV and
  // the pictures (PREFIX-main.png, -band.png, -gap.png) where named.
  std::string directory = ".";
  bool trajectories = false;
  std::string fates;
  std::string pngPrefix;
};

// What a run leaves for its summary: counts, extremes and, where the run measures them,
// the diffusion estimates; the fast engine's seed, so that a clock-seeded run can be
// repeated.
struct EnsembleSummary {
  long released = 0;
  long steps = 0;
  std::array<long, 4> fates = {0, 0, 0, 0};  // in ParticleFate order
  double y0 = 0, yMax = 0, yMin = 0;         // m
  // Where Brownian motion is on and the plate at rest: D in x and y, mean u² and v².
  std::optional<DiffusionEstimates> diffusion;
  std::optional<std::uint64_t> seed;
  // The time step and the relaxation time (s) the engines used, once the run's set-up has
  // formed them; none for a summary merged from fates files, and no tau where it is beyond
  // the double range. Not printed by the runner.
  std::optional<double> timeStep;
  std::optional<double> tau;

  // One particle ended by fate after particleSteps steps.
  void Count(ParticleFate fate, long particleSteps) {
    ++released;
    steps += particleSteps;
    ++fates[static_cast<int>(fate)];
  }
};

// How far a run has come.
struct EnsembleProgress {
  std::int64_t particles = 0;  // of the range, once the set-up has read N
  long steps = 0;              // of all threads so far
  double particlesDone = 0;    // each in flight counted by its share of the most steps
};

// Where a run's results go besides its files. All but stopRequested are called on the
// calling thread, in particle order.
struct EnsembleSinks {
  // Each particle's end (end.particle from 1).
  std::function<void(const ParticleEnd& end)> particle;
  // Often (at each particle and every 1024 steps on one thread, at least four times a
  // second on several); the receiver keeps its own pace (run/ProgressLine.h).
  std::function<void(const EnsembleProgress&)> progress;
  // Read before each particle (or chunk) is claimed, possibly on a tracing thread, under
  // the lock that orders claims: true ends the run early, leaving particles 1 to k of the
  // range complete. No signal handler is installed here.
  std::function<bool()> stopRequested;
  // The summary, once the particles have run and the fates file is closed, before the
  // pictures are written (a picture that fails then still finds the summary given).
  std::function<void(const EnsembleSummary&)> summary;
  // Trajectories of the exact engine go here instead of the files (an in-memory store, say).
  TrajectoryStore* trajectories = nullptr;
  // Views that get the traces (the exact engine's live, the fast engine's first
  // kFastDrawnParticles after the run); null for the run's own, drawn only for pictures.
  PlotViews* views = nullptr;
};

// The fast engine draws the band and gap views from this many particles, the range's first.
inline constexpr int kFastDrawnParticles = 100;

}  // namespace velmora
