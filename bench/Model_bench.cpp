// Cost of one force evaluation, of a step's diffusion statistics and of whole headless runs
// (steps per second, files included).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/RunBatch.h"
#include "model/DiffusionStatistics.h"
#include "model/FloatingPoint.h"
#include "model/ForceModel.h"
#include "support/FakeHost.h"

namespace {

using namespace velmora;

// At the window's initial texts and switches (Drag, Brownian, Gravity on), each field
// converted from its text at every use.
void BM_CalculateForcesDefaultSwitches(benchmark::State& state) {
  testing::FakeHost host;
  RandomGenerator random;
  double aX = 0, aY = 0;
  for (auto _ : state) {
    CalculateForces(host, random, 1e-6, 0.005, 0, 0.005, 0.1, 0.001, 0.1, 0.001, 3.579865e-7, aX, aY);
    benchmark::DoNotOptimize(aX);
    benchmark::DoNotOptimize(aY);
  }
}
BENCHMARK(BM_CalculateForcesDefaultSwitches);

// The Box–Muller direction for angles spread over the whole turn: the fast evaluation
// (with its calls to the library near rounding boundaries) against sinl and cosl alone.
template <BoxMullerDirection (*Direction)(double)>
void BM_BoxMullerDirection(benchmark::State& state) {
  std::uint32_t k = 12345;
  for (auto _ : state) {
    k = k * 134775813u + 1;
    benchmark::DoNotOptimize(Direction(std::ldexp(static_cast<double>(k), -32)));
  }
}
BENCHMARK(BM_BoxMullerDirection<BoxMullerAngle>)->Name("BM_BoxMullerAngle");
BENCHMARK(BM_BoxMullerDirection<LibraryBoxMullerAngle>)->Name("BM_BoxMullerAngleLibrary");

void BM_FloatingPointCheck(benchmark::State& state) {
  long double x = 1.0L;
  for (auto _ : state) {
    ClearFloatingPointErrors();
    x = Store(x * 1.0000001L);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_FloatingPointCheck);

// What the exact run adds to each step for the diffusion statistics, against the
// hundreds of nanoseconds of its step (BM_HeadlessRunLongParticles).
void BM_DiffusionTrackerAfterStep(benchmark::State& state) {
  DiffusionTracker tracker;
  tracker.Release(0, 0.005);
  double x = 0, y = 0.005;
  for (auto _ : state) {
    x += 1e-12;
    y -= 1e-12;
    tracker.AfterStep(x, y, 1e-3, -1e-3);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  benchmark::DoNotOptimize(tracker.Sample().windows);
}
BENCHMARK(BM_DiffusionTrackerAfterStep);

// A whole run through the command-line runner: --velocity 0 makes every particle take
// 100001 steps, so steps = particles × 100001. Arguments: particles, threads (--jobs) and
// whether the trajectory files are written.
void BM_HeadlessRunLongParticles(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "velmora-bench-run";
  std::filesystem::create_directories(dir);
  std::vector<std::string> args = {"--velocity", "0", "--particles", std::to_string(state.range(0)),
                                   "--jobs", std::to_string(state.range(1)), "--out", dir.string()};
  if (state.range(2) == 0) args.push_back("--no-trajectories");
  for (auto _ : state) {
    std::ostringstream out, err;
    const int status = RunBatch(args, out, err);
    if (status != 0) state.SkipWithError(err.str().c_str());
  }
  state.counters["steps/s"] = benchmark::Counter(double(state.range(0)) * 100001 * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HeadlessRunLongParticles)
    ->ArgNames({"particles", "jobs", "files"})
    ->Args({2, 1, 1})
    ->Args({2, 1, 0})
    ->Args({4, 2, 1})
    ->Args({4, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
