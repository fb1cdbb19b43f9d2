/*
 * Turns a StudyPlan into one ensemble run per grid point and one StudyRow per point. CheckStudy
 * converts every text field first. It then builds each point's EnsemblePlan with PointPlan,
 * decoding the axis values from the point number g and deriving the seed from the study seed and
 * g, and checks that point's set-up. RunStudyGrid runs the checked points in order, counting fates
 * through the run's particle sink, and ends at a stop request or at the first point that throws.
 * Points are numbered from 1 throughout: in PointPlan, PointValues, the errors and the callbacks.
 */
#include "study/Study.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model/Errors.h"
#include "model/RandomGenerator.h"
#include "run/Ensemble.h"
#include "text/DecimalSeparator.h"
#include "text/FieldConversion.h"
#include "text/ForceList.h"

namespace velmora {

namespace {

// A field's number as the run reads it: a text with the user's separator, a number with '.'.
long double Convert(const FieldInput& field, char userSeparator) {
  return ParseRealField(field.Text(), field.Separator(userSeparator));
}

// Density falls out of the switch to the final return, so every input yields a reference to a
// field.
FieldInput& RunField(EnsemblePlan& run, StudyInput input) {
  switch (input) {
    case StudyInput::InitPosition: return run.initPosition;
    case StudyInput::Velocity: return run.velocity;
    case StudyInput::Diameter: return run.diameter;
    case StudyInput::Density: break;
  }
  return run.density;
}
// Reuses the mutable overload; the result is returned as const, so nothing is written through the
// cast.
const FieldInput& RunField(const EnsemblePlan& run, StudyInput input) {
  return RunField(const_cast<EnsemblePlan&>(run), input);
}

// An input on an axis has its fixed field replaced at every point, so CheckStudyValues skips
// converting that fixed field.
bool Varied(const StudyPlan& plan, StudyInput input) {
  return std::any_of(plan.axes.begin(), plan.axes.end(),
                     [input](const StudyAxis& axis) { return axis.input == input; });
}

// Point g's index into each axis: the last axis changes fastest.
std::vector<std::size_t> AxisIndices(const StudyPlan& plan, std::size_t g) {
  std::vector<std::size_t> indices(plan.axes.size());
  // Mixed-radix decoding of g - 1, because points count from 1. With axes of lengths 2 and 3 and g
  // = 5: rest = 4, the last axis gets 4 % 3 = 1 and rest becomes 1, then the first axis gets 1 % 2
  // = 1, giving (1, 1), the fifth of (0,0),(0,1),(0,2),(1,0),(1,1).
  std::size_t rest = g - 1;
  // Counts down to axis 0 inclusive without the unsigned index wrapping before the test.
  for (std::size_t a = plan.axes.size(); a-- > 0;) {
    const std::size_t length = plan.axes[a].values.size();
    indices[a] = rest % length;
    rest /= length;
  }
  return indices;
}

// D as the runner's summary prints it, to six significant digits: its standard error
// leaves no more of them meaningful, and a row then reads the same as the run's summary.
// None where D is not a number (fewer than two windows); an error that is not (fewer than
// three) stays NaN, an empty cell.
std::optional<MeasuredDiffusion> AsPrinted(const DiffusionEstimates& estimates) {
  const double values[4] = {estimates.dX.value, estimates.dX.standardError, estimates.dY.value,
                            estimates.dY.standardError};
  // Both D values must be numbers; standard errors may still be NaN and are passed through
  // unrounded.
  if (std::isnan(values[0]) || std::isnan(values[2])) return std::nullopt;
  double rounded[4];
  for (int k = 0; k < 4; ++k) {
    rounded[k] = values[k];
    if (std::isnan(values[k])) continue;
    char text[32];
    // Rounds by a text round trip: 1.2345678e-11 is written as "1.23457e-11" and read back as that
    // double.
    const auto written =
        std::to_chars(text, text + sizeof text, values[k], std::chars_format::general, 6);
    std::from_chars(text, written.ptr, rounded[k]);
  }
  return MeasuredDiffusion{rounded[0], rounded[1], rounded[2], rounded[3]};
}

}  // namespace

Field FieldOf(StudyInput input) {
  switch (input) {
    case StudyInput::InitPosition: return Field::InitPosition;
    case StudyInput::Velocity: return Field::Velocity;
    case StudyInput::Diameter: return Field::DiameterEdit;
    case StudyInput::Density: break;
  }
  return Field::DensityEdit;
}

std::string OptionName(StudyInput input) { return RowOf(FieldOf(input)).option; }

std::string ColumnName(StudyInput input) { return RowOf(FieldOf(input)).keyword; }

// With no axes the product is 1, a single point.
std::size_t StudyPoints(const StudyPlan& plan) {
  std::size_t points = 1;
  for (const StudyAxis& axis : plan.axes) points *= axis.values.size();
  return points;
}

// Starts from a copy of the fixed run and overwrites only the axes' fields.
EnsemblePlan PointPlan(const StudyPlan& plan, std::size_t g) {
  EnsemblePlan run = plan.run;
  const std::vector<std::size_t> indices = AxisIndices(plan, g);
  for (std::size_t a = 0; a < plan.axes.size(); ++a)
    RunField(run, plan.axes[a].input) = plan.axes[a].values[indices[a]];
  // The seed depends only on the study seed and g, so a point reruns alone to the same fates
  // whatever ran before it.
  run.seed = SplitMix64(plan.seed, g);
  run.trajectories = false;
  return run;
}

// Uses the typed texts, not converted numbers, so a message shows what the user wrote.
std::string PointValues(const StudyPlan& plan, std::size_t g) {
  const std::vector<std::size_t> indices = AxisIndices(plan, g);
  std::string text;
  for (std::size_t a = 0; a < plan.axes.size(); ++a)
    text += (a ? ", " : "") + OptionName(plan.axes[a].input) + '=' +
            plan.axes[a].values[indices[a]].Text();
  return text;
}

void CheckStudyValues(const StudyPlan& plan) {
  const char separator = UserDecimalSeparator();
  for (const StudyAxis& axis : plan.axes)
    for (const FieldInput& value : axis.values) {
      try {
        Convert(value, separator);
      } catch (const ConvertError& e) {
        // true marks the failing value as one of an axis, not a fixed input.
        throw StudyValueError(OptionName(axis.input), true, e.what());
      }
    }
  for (StudyInput input : kStudyInputs) {
    if (Varied(plan, input)) continue;
    try {
      Convert(RunField(plan.run, input), separator);
    } catch (const ConvertError& e) {
      throw StudyValueError(OptionName(input), false, e.what());
    }
  }
  // The particle count is an integer field, checked apart from the real-valued inputs.
  try {
    ParseIntegerField(plan.run.particles.Text());
  } catch (const ConvertError& e) {
    throw StudyValueError(RowOf(Field::NumParticle).option, false, e.what());
  }
}

// Each point's plan is resolved once here and its run takes it as checked.
CheckedStudy CheckStudy(const StudyPlan& plan) {
  // Values are checked first, so a non-number surfaces as StudyValueError before any set-up is
  // tried.
  CheckStudyValues(plan);
  const char separator = UserDecimalSeparator();
  const std::size_t points = StudyPoints(plan);
  CheckedStudy checked{plan, {}};
  checked.points.reserve(points);
  for (std::size_t g = 1; g <= points; ++g) {
    // Each point is converted once with the same separator; the set-up check then sees exactly the
    // fields its run will use.
    checked.points.emplace_back(PointPlan(plan, g), separator);
    try {
      CheckEnsembleSetUp(checked.points.back());
    } catch (const Error& e) {
      // Adds the point number and its axis values to the set-up's message.
      throw StudyPointError(g, PointValues(plan, g), e.what());
    }
  }
  return checked;
}

StudyResult RunStudyGrid(const StudyPlan& plan, const StudyCallbacks& callbacks) {
  return RunStudyGrid(CheckStudy(plan), callbacks);
}

StudyResult RunStudyGrid(const CheckedStudy& study, const StudyCallbacks& callbacks) {
  const StudyPlan& plan = study.plan;
  const std::size_t points = study.points.size();
  // A missing stop callback reads as never stopping.
  const auto stopRequested = [&] { return callbacks.stopRequested && callbacks.stopRequested(); };
  StudyResult result;
  for (std::size_t g = 1; g <= points; ++g) {
    // A stop between points keeps every row already finished.
    if (stopRequested()) {
      result.stopped = true;
      break;
    }
    const ResolvedPlan& run = study.points[g - 1];
    // A count below 1 releases no particle; the checks have found it a number.
    const std::size_t particles = std::max(0, run[Field::NumParticle].Integer());
    StudyRow row;
    for (StudyInput input : kStudyInputs)
      row.inputs[static_cast<int>(input)] = static_cast<double>(run[FieldOf(input)].Real());
    row.forces = FormatForceList(run.Plan().forces);
    row.engine = run.Plan().engine == Engine::Fast ? "fast" : "exact";
    // PointPlan set the seed for every point, so it is present here.
    row.seed = *run.Plan().seed;
    EnsembleSinks sinks;
    // Counts each ended particle under its fate's enum value and records its end time in particle
    // order.
    sinks.particle = [&row](const ParticleEnd& end) {
      ++row.fates.counts[static_cast<int>(end.fate)];
      row.fates.tEnd.push_back(end.t);
    };
    if (callbacks.progress)
      sinks.progress = [&](const EnsembleProgress& progress) { callbacks.progress(g, progress); };
    // Passed on so that a stop can interrupt a point between particles, not only between points.
    sinks.stopRequested = callbacks.stopRequested;
    try {
      const EnsembleSummary summary = RunEnsemble(run, sinks);
      if (row.fates.tEnd.size() < particles) {  // stopped before its last particle
        result.stopped = true;
        break;
      }
      // The count of ended particles, which the check above has made equal to the expected count
      // or more.
      row.particles = static_cast<long>(row.fates.tEnd.size());
      // Diffusion, not the shear's dispersion, is measured with Brownian motion on and the
      // plate at rest.
      row.diffusionApplies = run.Plan().forces.Has(Force::Brownian) && row.inputs[1] == 0;
      if (row.diffusionApplies) {
        // Stays empty where the run measured no D or AsPrinted finds it not a number.
        if (summary.diffusion) row.diffusion = AsPrinted(*summary.diffusion);
        // Uses the converted diameter, the same value the run used.
        row.diffusionTheory = DiffusionTheory(run[Field::DiameterEdit].Real());
      }
    } catch (const Error& e) {
      throw StudyPointError(g, PointValues(plan, g), e.what());
    }
    // The callback sees the row before it is moved into the result.
    if (callbacks.row) callbacks.row(g, row);
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace velmora
