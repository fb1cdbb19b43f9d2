// velmora._core: the run floor for Python. Runs go on a thread of their own while the
// calling thread waits with the GIL released, waking every 100 ms to let Python see its
// signals and to move the progress bar; results come back as whole numpy columns.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/Errors.h"
#include "model/ModelTerms.h"
#include "model/TrajectoryRun.h"
#include "model/TrajectoryStore.h"
#include "run/Ensemble.h"
#include "run/FatesTable.h"
#include "run/Jobs.h"
#include "run/OutputFile.h"
#include "run/ResolvedPlan.h"
#include "study/Study.h"
#include "study/StudyTable.h"
#include "text/DecimalSeparator.h"
#include "text/ErrorText.h"
#include "text/ForceList.h"

namespace py = pybind11;

namespace velmora {
namespace {

// A run that failed as the window's would: its message, as the error box shows it.
struct RunFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The trajectories' memory guard: more rows than the caller allowed.
struct TooManySteps {};

FieldInput FieldOf(const py::handle& value, const char* name, bool count) {
  if (py::isinstance<py::str>(value)) return FieldInput(value.cast<std::string>());
  if (py::isinstance<py::bool_>(value))
    throw py::value_error(std::string(name) + " must be a number or a text, not a bool");
  if (py::isinstance<py::int_>(value)) {
    if (count) {
      // Beyond 64 bits the field still fails as its text would.
      try {
        return FieldInput(value.cast<std::int64_t>());
      } catch (const py::cast_error&) {
        return FieldInput(py::str(value).cast<std::string>());
      }
    }
    return FieldInput(value.cast<double>());
  }
  if (py::isinstance<py::float_>(value)) {
    if (count) return FieldInput(py::str(value).cast<std::string>());
    return FieldInput(value.cast<double>());
  }
  throw py::type_error(std::string(name) + " must be a number or a text");
}

// The runner's force list as a text ("drag,gravity"), or the same names one by one; an
// empty sequence is no force, as () reads.
ForceSet ForcesOf(const py::handle& forces) {
  ForceSet set;
  std::string problem;
  if (py::isinstance<py::str>(forces)) {
    problem = ReadForceList(forces.cast<std::string>(), set);
  } else {
    std::vector<std::string> names;
    for (const py::handle& item : forces) names.push_back(item.cast<std::string>());
    if (names.empty()) return set;
    problem = ReadForceNames(names, set);
  }
  if (!problem.empty()) throw py::value_error("forces: " + problem);
  return set;
}

EnsemblePlan PlanOf(const py::handle& initPosition, const py::handle& velocity,
                    const py::handle& diameter, const py::handle& density,
                    const py::handle& particles, const py::handle& forces,
                    const std::string& engine, const std::optional<std::uint64_t>& seed,
                    const std::optional<std::pair<std::int64_t, std::int64_t>>& range,
                    int jobs) {
  EnsemblePlan plan;
  plan.initPosition = FieldOf(initPosition, "init_position", false);
  plan.velocity = FieldOf(velocity, "velocity", false);
  plan.diameter = FieldOf(diameter, "diameter", false);
  plan.density = FieldOf(density, "density", false);
  plan.particles = FieldOf(particles, "particles", true);
  plan.forces = ForcesOf(forces);
  if (engine == "exact") plan.engine = Engine::Exact;
  else if (engine == "fast") plan.engine = Engine::Fast;
  else throw py::value_error("engine must be 'exact' or 'fast', not '" + engine + "'");
  plan.seed = seed;
  if (range) {
    const auto [first, last] = *range;
    if (first < 1 || first > last || last > std::numeric_limits<std::int32_t>::max())
      throw py::value_error("range=(" + std::to_string(first) + ", " + std::to_string(last) +
                            ") is not (a, b) with particle numbers 1 <= a <= b <= 2147483647");
    plan.range = ParticleRange{static_cast<int>(first), static_cast<int>(last)};
  }
  plan.jobs = jobs;
  plan.directory = ".";
  plan.trajectories = false;
  return plan;
}

void CheckJobs(int jobs) {
  if (!ValidJobs(jobs))
    throw py::value_error("jobs must be an integer from 0 to " + std::to_string(kMostJobs) +
                          ", not " + std::to_string(jobs));
}

// A run's plan with its fields converted once, for the run and what is read after it.
ResolvedPlan RunPlanOf(const py::handle& initPosition, const py::handle& velocity,
                       const py::handle& diameter, const py::handle& density,
                       const py::handle& particles, const py::handle& forces,
                       const std::string& engine, const std::optional<std::uint64_t>& seed,
                       const std::optional<std::pair<std::int64_t, std::int64_t>>& range,
                       int jobs) {
  ResolvedPlan plan(PlanOf(initPosition, velocity, diameter, density, particles, forces, engine,
                           seed, range, jobs),
                    UserDecimalSeparator());
  // The run refuses this too, but names the range as the command line writes it. A count
  // that is no integer fails in the run, as in the window.
  const ResolvedField& count = plan[Field::NumParticle];
  if (range && count.IsNumber() && range->second > count.Integer())
    throw py::value_error("range=(" + std::to_string(range->first) + ", " +
                          std::to_string(range->second) + ") is outside the run's particles 1 to " +
                          std::to_string(count.Integer()));
  CheckJobs(jobs);
  return plan;
}

// The fates array's records as numpy lays out FATES_DTYPE: packed, one field per fates
// column in its order, the fate in UCS-4 padded with zeros. Written in one pass as particles
// end, and handed to numpy without a copy.
constexpr std::size_t kFatesColumnCount = std::size(kFatesColumns);
constexpr std::array<std::size_t, kFatesColumnCount + 1> kRecordOffsets = [] {
  std::array<std::size_t, kFatesColumnCount + 1> offsets{};
  for (std::size_t k = 0; k < kFatesColumnCount; ++k)
    offsets[k + 1] = offsets[k] + NumpyBytes(kFatesColumns[k].cell);
  return offsets;
}();
constexpr std::size_t kRecordBytes = kRecordOffsets[kFatesColumnCount];
using FateRecords = std::vector<unsigned char>;  // kRecordBytes each

// The four fate names as the array holds them.
using FateText = std::array<char32_t, kLongestFateName>;
const std::array<FateText, 4>& FateTexts() {
  static const auto texts = [] {
    std::array<FateText, 4> t{};
    for (int k = 0; k < 4; ++k) {
      const char* name = FateName(static_cast<ParticleFate>(k));
      for (int c = 0; name[c] != '\0'; ++c) t[k][c] = static_cast<char32_t>(name[c]);
    }
    return t;
  }();
  return texts;
}

py::object FatesDtype() {
  py::list fields;
  for (const FatesColumn& column : kFatesColumns)
    fields.append(py::make_tuple(std::string(column.name), std::string(NumpyType(column.cell))));
  return py::module_::import("numpy").attr("dtype")(fields);
}

py::array FatesArray(FateRecords&& records, const py::object& dtype) {
  auto* owned = new FateRecords(std::move(records));
  py::capsule owner(owned, [](void* p) { delete static_cast<FateRecords*>(p); });
  return py::array(py::dtype::from_args(dtype),
                   {static_cast<py::ssize_t>(owned->size() / kRecordBytes)}, owned->data(), owner);
}

// Appends end's record. The fields lie unaligned in the packed record: copied as bytes.
void AddRecord(FateRecords& records, const ParticleEnd& end) {
  records.resize(records.size() + kRecordBytes);
  unsigned char* const record = records.data() + records.size() - kRecordBytes;
  for (std::size_t k = 0; k < kFatesColumnCount; ++k) {
    const FatesColumn& column = kFatesColumns[k];
    unsigned char* const field = record + kRecordOffsets[k];
    switch (column.cell) {
      case FatesCell::Particle:
      case FatesCell::Count:
        std::memcpy(field, &(end.*column.integer), sizeof(std::int64_t));
        break;
      case FatesCell::Fate:
        std::memcpy(field, FateTexts()[static_cast<int>(end.fate)].data(), sizeof(FateText));
        break;
      case FatesCell::Real:
        std::memcpy(field, &(end.*column.real), sizeof(double));
        break;
    }
  }
}

// The end a record holds; false for a fate that is none of the four.
bool EndOfRecord(const unsigned char* record, ParticleEnd& end) {
  for (std::size_t k = 0; k < kFatesColumnCount; ++k) {
    const FatesColumn& column = kFatesColumns[k];
    const unsigned char* const field = record + kRecordOffsets[k];
    switch (column.cell) {
      case FatesCell::Particle:
      case FatesCell::Count:
        std::memcpy(&(end.*column.integer), field, sizeof(std::int64_t));
        break;
      case FatesCell::Fate: {
        int fate = 0;
        while (fate < 4 && std::memcmp(field, FateTexts()[fate].data(), sizeof(FateText)) != 0)
          ++fate;
        if (fate == 4) return false;
        end.fate = static_cast<ParticleFate>(fate);
        break;
      }
      case FatesCell::Real:
        std::memcpy(&(end.*column.real), field, sizeof(double));
        break;
    }
  }
  return true;
}

py::object Statistic(double value) {
  if (std::isnan(value)) return py::none();
  return py::float_(value);
}

// The summary as the runner prints it, as numbers: None where it prints '-', no key where it
// prints no line.
py::dict SummaryDict(const EnsembleSummary& s) {
  py::dict d;
  d["particles"] = s.released;
  d["steps"] = s.steps;
  const double n = static_cast<double>(s.released);
  for (int k = 0; k < 4; ++k) {
    const std::string name = FateName(static_cast<ParticleFate>(k));
    d[name.c_str()] = s.fates[k];
    py::object fraction = py::none(), error = py::none();
    if (s.released > 0) {
      const double p = s.fates[k] / n;
      fraction = Statistic(p);
      error = Statistic(std::sqrt(p * (1 - p) / n));
    }
    d[(name + "_fraction").c_str()] = fraction;
    d[(name + "_se").c_str()] = error;
  }
  d["y_max"] = s.yMax;
  d["y_min"] = s.yMin;
  if (s.diffusion) {
    const auto put = [&](const char* name, const Estimate& e) {
      d[name] = Statistic(e.value);
      d[(std::string(name) + "_se").c_str()] = Statistic(e.standardError);
    };
    put("diffusion_x", s.diffusion->dX);
    put("diffusion_y", s.diffusion->dY);
    put("u_square", s.diffusion->meanU2);
    put("v_square", s.diffusion->meanV2);
  }
  if (s.seed) d["seed"] = *s.seed;
  if (s.tau) d["tau"] = *s.tau;
  if (s.timeStep) d["time_step"] = *s.timeStep;
  return d;
}

// Runs work on a thread of its own; the caller waits with the GIL released and, every
// 100 ms, takes it to check Python's signals and call tick. A signal (Ctrl-C) asks the run
// to stop: the particles in flight finish, and the Python error stays set for the caller.
// Returns whether the wait was interrupted.
bool RunReleased(const std::function<void(const std::function<bool()>&)>& work,
                 const std::function<void()>& tick) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  bool interrupted = false;
  std::exception_ptr tickFailure;
  {
    py::gil_scoped_release released;
    std::thread worker([&] {
      try {
        work([&stop] { return stop.load(std::memory_order_relaxed); });
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        finished = true;
      }
      done.notify_one();
    });
    std::unique_lock lock(mutex);
    while (!done.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) {
      lock.unlock();
      {
        py::gil_scoped_acquire held;
        if (!interrupted && !tickFailure && PyErr_CheckSignals() != 0) {
          interrupted = true;
          stop.store(true, std::memory_order_relaxed);
        } else if (!interrupted && !tickFailure && tick) {
          try {
            tick();
          } catch (py::error_already_set& e) {
            // Ctrl-C may land in the progress callback's own Python code.
            if (e.matches(PyExc_KeyboardInterrupt)) interrupted = true;
            else tickFailure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
          } catch (...) {
            tickFailure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
          }
        }
      }
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  // The caller turns an interrupted run into velmora.Interrupted with the results so far.
  if (interrupted) PyErr_Clear();
  if (failure) std::rethrow_exception(failure);
  if (tickFailure) std::rethrow_exception(tickFailure);
  return interrupted;
}

void Rethrown(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    throw RunFailed(ErrorBoxText(e.what()));
  }
}

// What a progress bar is told: particles done and steps so far.
struct Progress {
  std::atomic<long> steps{0};
  std::atomic<double> particles{0};
  void Take(const EnsembleProgress& now) {
    steps.store(now.steps, std::memory_order_relaxed);
    particles.store(now.particlesDone, std::memory_order_relaxed);
  }
};

// Runs plan from Python (RunReleased): the run's errors become Python's, its progress goes
// to progress(particles done, steps) at every wake-up and once at a whole run's end.
// Returns whether Ctrl-C stopped it.
bool RunFromPython(const ResolvedPlan& plan, EnsembleSinks sinks, const py::object& progress,
                   EnsembleSummary& summary) {
  Progress counts;
  sinks.progress = [&counts](const EnsembleProgress& now) { counts.Take(now); };
  const auto tick = [&] {
    if (!progress.is_none())
      progress(counts.particles.load(std::memory_order_relaxed),
               counts.steps.load(std::memory_order_relaxed));
  };
  const bool interrupted = RunReleased(
      [&](const std::function<bool()>& stop) {
        sinks.stopRequested = stop;
        try {
          summary = RunEnsemble(plan, sinks);
        } catch (const Error&) {
          Rethrown(std::current_exception());
        } catch (const std::invalid_argument& e) {
          throw py::value_error(e.what());
        }
      },
      tick);
  if (!interrupted) tick();
  return interrupted;
}

py::dict Run(const py::handle& initPosition, const py::handle& velocity,
             const py::handle& diameter, const py::handle& density, const py::handle& particles,
             const py::handle& forces, const std::string& engine,
             std::optional<std::uint64_t> seed,
             std::optional<std::pair<std::int64_t, std::int64_t>> range, int jobs,
             const py::object& progress) {
  const ResolvedPlan plan = RunPlanOf(initPosition, velocity, diameter, density, particles,
                                      forces, engine, seed, range, jobs);
  FateRecords fates;
  EnsembleSummary summary;
  EnsembleSinks sinks;
  sinks.particle = [&fates](const ParticleEnd& end) { AddRecord(fates, end); };
  const bool interrupted = RunFromPython(plan, sinks, progress, summary);
  py::dict result;
  result["fates"] = FatesArray(std::move(fates), FatesDtype());
  result["summary"] = SummaryDict(summary);
  result["interrupted"] = interrupted;
  return result;
}

// The exact engine's trajectories in memory, one growing column pair per particle; at most
// maxRows step lines in all, checked as they come.
class MemoryTrajectories final : public TrajectoryStore {
 public:
  explicit MemoryTrajectories(std::int64_t maxRows) : m_maxRows(maxRows) {}
  std::vector<std::vector<double>>& Particles() { return m_particles; }

  void CreateTrajectoryFiles() override {
    m_particles.clear();
    m_rows = 0;
  }
  void WriteZoneLine() override { m_particles.emplace_back(); }
  void WriteStepLine(double x, double y) override {
    if (++m_rows > m_maxRows) throw TooManySteps{};
    m_particles.back().push_back(x);
    m_particles.back().push_back(y);
  }
  void CloseTrajectoryFiles() override {}
  TrajectoryReadBack& OpenOutputForReading() override { return m_nothing; }
  void CloseOutput() override {}
  void Abandon() noexcept override {}
  // Nothing to read back: the run keeps its live traces and replots nothing.
  bool KeepsTrajectories() const override { return false; }

 private:
  class Nothing final : public TrajectoryReadBack {
   public:
    bool EndOfOutput() override { return true; }
    void ReadStepPair(double&, double&) override {}
  };
  std::int64_t m_maxRows;
  std::int64_t m_rows = 0;
  std::vector<std::vector<double>> m_particles;
  Nothing m_nothing;
};

py::tuple Trajectories(const py::handle& initPosition, const py::handle& velocity,
                      const py::handle& diameter, const py::handle& density,
                      const py::handle& particles, const py::handle& forces,
                      std::optional<std::uint64_t> seed,
                      std::optional<std::pair<std::int64_t, std::int64_t>> range,
                      std::int64_t maxSteps, const py::object& progress) {
  if (maxSteps < 0) throw py::value_error("max_steps must be 0 or more");
  const ResolvedPlan plan = RunPlanOf(initPosition, velocity, diameter, density, particles,
                                      forces, "exact", seed, range, 1);
  MemoryTrajectories store(maxSteps);
  EnsembleSinks sinks;
  sinks.trajectories = &store;
  EnsembleSummary summary;
  bool interrupted;
  try {
    interrupted = RunFromPython(plan, sinks, progress, summary);
  } catch (const TooManySteps&) {
    throw RunFailed("the trajectories hold more than max_steps = " + std::to_string(maxSteps) +
                    " rows; pass a larger max_steps or fewer particles");
  }
  // The run's time step, as its set-up formed it: a run that returns has done its set-up.
  const double dt = summary.timeStep.value_or(0);
  // Each row is a step line of Output.plt: the position at the start of the step, at the
  // time the run had summed to then.
  py::list result;
  for (std::vector<double>& xy : store.Particles()) {
    const py::ssize_t rows = static_cast<py::ssize_t>(xy.size() / 2);
    py::array_t<double> array({rows, py::ssize_t{3}});
    auto a = array.mutable_unchecked<2>();
    double t = 0;
    for (py::ssize_t k = 0; k < rows; ++k) {
      a(k, 0) = t;
      a(k, 1) = xy[2 * k];
      a(k, 2) = xy[2 * k + 1];
      t = static_cast<double>(static_cast<long double>(t) + dt);
    }
    std::vector<double>().swap(xy);
    result.append(std::move(array));
  }
  return py::make_tuple(result, interrupted);
}

// Writes a fates array (FATES_DTYPE) in the runner's format, through its own writer.
void WriteFates(const std::string& path, const py::array& fates) {
  if (!fates.dtype().equal(py::dtype::from_args(FatesDtype())) || fates.ndim() != 1)
    throw py::value_error("write_fates takes a one-dimensional array of velmora.FATES_DTYPE");
  const py::array contiguous = py::array::ensure(fates, py::array::c_style);
  const auto* records = static_cast<const unsigned char*>(contiguous.data());
  const py::ssize_t n = contiguous.size();
  try {
    OutputFile file(path);
    file.Write(FatesHeader());
    std::string rows;
    for (py::ssize_t k = 0; k < n; ++k) {
      ParticleEnd end;
      if (!EndOfRecord(records + k * kRecordBytes, end))
        throw py::value_error("a fate is not one of velmora.FATES");
      rows += FatesRow(end);
      if (rows.size() > (1u << 16)) {
        file.Write(rows);
        rows.clear();
      }
    }
    file.Write(rows);
    file.Close();
  } catch (const Error& e) {
    throw RunFailed(ErrorBoxText(e.what()));
  }
}

StudyInput StudyInputOf(const std::string& name) {
  for (StudyInput input : kStudyInputs)
    if (ColumnName(input) == name) return input;
  std::string names;
  for (std::size_t k = 0; k < std::size(kStudyInputs); ++k)
    names += (k == 0 ? "" : k + 1 == std::size(kStudyInputs) ? " and " : ", ") +
             ColumnName(kStudyInputs[k]);
  throw py::value_error("vary takes " + names + ", not '" + name + "'");
}

// study.csv's text of a grid: its header and one row per finished point, and whether a
// Ctrl-C ended it early.
py::tuple Study(const py::dict& vary, const py::handle& initPosition, const py::handle& velocity,
                const py::handle& diameter, const py::handle& density,
                const py::handle& particles, const py::handle& forces,
                const std::string& engine, std::uint64_t seed, int jobs,
                const py::object& progress) {
  StudyPlan plan;
  plan.run = PlanOf(initPosition, velocity, diameter, density, particles, forces, engine, seed,
                    std::nullopt, jobs);
  CheckJobs(jobs);
  plan.seed = seed;
  for (const auto& [key, values] : vary) {
    const std::string name = py::str(key).cast<std::string>();
    StudyAxis axis{StudyInputOf(name), {}};
    for (const auto& [other, _] : vary)
      if (other.ptr() != key.ptr() && py::str(other).cast<std::string>() == name)
        throw py::value_error("vary names " + name + " twice");
    if (py::isinstance<py::str>(values))
      throw py::value_error("vary " + name + " takes a list of values, not a text");
    for (const py::handle& value : values)
      axis.values.push_back(FieldOf(value, name.c_str(), false));
    if (axis.values.empty()) throw py::value_error("vary " + name + " has no value");
    plan.axes.push_back(std::move(axis));
  }

  std::string table = StudyHeader();
  Progress counts;
  std::atomic<std::size_t> point{0};
  bool stopped = false;
  const bool interrupted = RunReleased(
      [&](const std::function<bool()>& stop) {
        StudyCallbacks callbacks;
        callbacks.row = [&](std::size_t, const StudyRow& row) { table += FormatStudyRow(row); };
        callbacks.progress = [&](std::size_t g, const EnsembleProgress& now) {
          point.store(g, std::memory_order_relaxed);
          counts.Take(now);
        };
        callbacks.stopRequested = stop;
        try {
          stopped = RunStudyGrid(plan, callbacks).stopped;
        } catch (const StudyValueError& e) {
          throw py::value_error((e.Varied() ? "vary " : "") + e.Field() + ": " +
                                ErrorBoxText(e.what()));
        } catch (const StudyPointError& e) {
          throw RunFailed("grid point " + std::to_string(e.Point()) + " (" + e.Values() +
                          "): " + ErrorBoxText(e.what()));
        }
      },
      [&] {
        if (!progress.is_none())
          progress(point.load(std::memory_order_relaxed),
                   counts.particles.load(std::memory_order_relaxed));
      });
  if (!progress.is_none() && !interrupted)
    progress(point.load(), counts.particles.load());
  return py::make_tuple(py::bytes(table), interrupted || stopped);
}

}  // namespace
}  // namespace velmora

PYBIND11_MODULE(_core, m) {
  using namespace velmora;
  m.doc() = "The compiled core of velmora; use the velmora package.";
  m.attr("__version__") = VELMORA_VERSION;
  // The run's vocabulary, for the package's FORCES and its keyword defaults.
  py::list forceNames, defaultForces;
  for (const ForceRow& row : kForceRows) {
    forceNames.append(row.name);
    if (row.checked) defaultForces.append(row.name);
  }
  m.attr("FORCES") = py::tuple(forceNames);
  m.attr("DEFAULT_FORCES") = py::tuple(defaultForces);
  py::dict fieldDefaults;
  for (const FieldRow& row : kFieldRows) fieldDefaults[row.keyword] = row.defaultText;
  m.attr("FIELD_DEFAULTS") = fieldDefaults;
  static py::exception<RunFailed> runError(m, "RunError", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const RunFailed& e) {
      PyErr_SetString(runError.ptr(), e.what());
    }
  });
  m.def("run", &Run, py::arg("init_position"), py::arg("velocity"), py::arg("diameter"),
        py::arg("density"), py::arg("particles"), py::arg("forces"), py::arg("engine"),
        py::arg("seed"), py::arg("range"), py::arg("jobs"), py::arg("progress"));
  m.def("trajectories", &Trajectories, py::arg("init_position"), py::arg("velocity"),
        py::arg("diameter"), py::arg("density"), py::arg("particles"), py::arg("forces"),
        py::arg("seed"), py::arg("range"), py::arg("max_steps"), py::arg("progress"));
  m.attr("FATES_DTYPE") = FatesDtype();
  // Each column's unit, empty for none: the module's docstrings name them.
  py::dict units;
  for (const FatesColumn& column : kFatesColumns)
    units[py::str(std::string(column.name))] = std::string(column.unit);
  m.attr("FATES_UNITS") = units;
  m.def("write_fates", &WriteFates);
  m.def("study", &Study, py::arg("vary"), py::arg("init_position"), py::arg("velocity"),
        py::arg("diameter"), py::arg("density"), py::arg("particles"), py::arg("forces"),
        py::arg("engine"), py::arg("seed"), py::arg("jobs"), py::arg("progress"));
}
