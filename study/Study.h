// A study as a library call: a grid of inputs, one ensemble run per point on the run floor
// (RunEnsemble), and one row per point. velmora-study and the Python module are thin layers
// over it. Writes no file and installs no signal handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/EnsemblePlan.h"
#include "run/ResolvedPlan.h"
#include "study/StudyTable.h"

namespace velmora {

// The inputs a study may vary, in the table's column order.
enum class StudyInput { InitPosition, Velocity, Diameter, Density };
inline constexpr StudyInput kStudyInputs[4] = {StudyInput::InitPosition, StudyInput::Velocity,
                                               StudyInput::Diameter, StudyInput::Density};

// The field an input is, and its option and column name: "init-position" / "init_position".
Field FieldOf(StudyInput input);
std::string OptionName(StudyInput input);
std::string ColumnName(StudyInput input);

struct StudyAxis {
  StudyInput input;
  std::vector<FieldInput> values;
};

// A study's fixed inputs before any is set: the runner's defaults, as numbers, on the fast
// engine.
inline EnsemblePlan StudyRunDefaults() {
  EnsemblePlan run;
  run.engine = Engine::Fast;
  return run;
}

// Everything that makes a study. Each point runs every particle without files, with the
// seed SplitMix64(seed, g) for point g (from 1).
struct StudyPlan {
  // The grid is their product, in row order with the last axis changing fastest; an input
  // on an axis takes its values there, and its fixed field in run is not used.
  std::vector<StudyAxis> axes;
  // What every point runs (PointPlan): its fields, forces, engine, particles per point and
  // jobs (threads per point; 0 for one per CPU the process may run on). Each point sets its
  // axes' fields and its own seed, and writes no trajectories; the range and the other
  // outputs are left unset by every front end.
  EnsemblePlan run = StudyRunDefaults();
  std::uint64_t seed = 0;
};

// An input of the study that is no number, found before any point runs. Field() is its
// option name ("diameter", "particles", ...), Varied() whether it is a value of an axis;
// what() is the conversion's message ("'abc' is not a valid floating point value").
class StudyValueError : public std::invalid_argument {
 public:
  StudyValueError(std::string field, bool varied, const std::string& message)
      : std::invalid_argument(message), m_field(std::move(field)), m_varied(varied) {}
  const std::string& Field() const { return m_field; }
  bool Varied() const { return m_varied; }

 private:
  std::string m_field;
  bool m_varied;
};

// A point whose run failed, in its set-up (before any point runs) or while it ran. Point()
// is its number g, Values() its axes' values ("diameter=0, density=1000"); what() is the
// run's message.
class StudyPointError : public std::runtime_error {
 public:
  StudyPointError(std::size_t point, std::string values, const std::string& message)
      : std::runtime_error(message), m_point(point), m_values(std::move(values)) {}
  std::size_t Point() const { return m_point; }
  const std::string& Values() const { return m_values; }

 private:
  std::size_t m_point;
  std::string m_values;
};

// The number of points: the product of the axes' lengths.
std::size_t StudyPoints(const StudyPlan& plan);

// The run of point g (from 1 to StudyPoints).
EnsemblePlan PointPlan(const StudyPlan& plan, std::size_t g);

// Point g's axes' values as typed: "velocity=90, diameter=4".
std::string PointValues(const StudyPlan& plan, std::size_t g);

// Converts every value of every axis and every fixed input that an axis does not replace;
// throws StudyValueError for the first that is no number. Runs nothing.
void CheckStudyValues(const StudyPlan& plan);

// A study that CheckStudy found runnable: its plan and every point's plan with its fields
// converted once, as the point's run takes them.
struct CheckedStudy {
  StudyPlan plan;
  std::vector<ResolvedPlan> points;  // point g at g - 1
};

// CheckStudyValues, then every point's set-up in order (CheckEnsembleSetUp); throws
// StudyPointError for the first that fails (a zero diameter, a time step out of range).
// Draws no random number.
CheckedStudy CheckStudy(const StudyPlan& plan);

// Where a study's results go as it runs, all on the calling thread.
struct StudyCallbacks {
  // Each finished point's row, in grid order, as soon as it is complete.
  std::function<void(std::size_t point, const StudyRow& row)> row;
  // How far point g has come, as its run tells it (often: keep your own pace).
  std::function<void(std::size_t point, const EnsembleProgress& progress)> progress;
  // Read before each point and by its run before each particle (or chunk), there possibly
  // on a tracing thread: true ends the study, and the point it interrupts gives no row.
  std::function<bool()> stopRequested;
};

struct StudyResult {
  std::vector<StudyRow> rows;  // points 1 to rows.size(), each complete
  bool stopped = false;        // a stop request ended the study before its last row
};

// CheckStudy, then each point in order. Throws what CheckStudy throws before any point
// runs, and StudyPointError where a point's run fails, after the rows before it have
// reached callbacks.row. The form that takes a checked study runs it without checking again.
StudyResult RunStudyGrid(const StudyPlan& plan, const StudyCallbacks& callbacks = {});
StudyResult RunStudyGrid(const CheckedStudy& study, const StudyCallbacks& callbacks = {});

}  // namespace velmora
