// Particle-steps per second of the fast engine on one core, per SIMD target, with and without
// the diffusion statistics, and of each stage of its step; the peers are
// bench/numpy_reference.py and bench/numba_reference.py (tools/engine_bench.sh runs all):
//   build/velmora_bench --benchmark_filter=FastEngine && bench/numba_reference.py
// The benchmarks that name no target run on the one VELMORA_SIMD chooses.
// Rates are per CPU second of the benchmark's thread, as the script's are per CPU second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "model/FastEngine.h"

namespace {

using namespace velmora;

// The script's case: 1 µm, 1000 kg/m^3, drag, Brownian excitation and gravity, plate at rest,
// so that every particle runs its 100001 steps in the gap.
FastRunInputs StillPlate() {
  FastRunInputs inputs;
  inputs.plateVelocity = 0;
  inputs.seed = 1;
  return inputs;
}

// Mixed fates: particles that deposit early, reach the x limit or run out of
// time, so that lanes retire and refill all through the run.
FastRunInputs MixedFates() {
  FastRunInputs inputs;
  inputs.releaseRatio = 0.0001L;
  inputs.plateVelocity = 5;
  inputs.diameter = 0.5L;
  inputs.seed = 1;
  return inputs;
}

// The target VELMORA_SIMD chooses ("avx2", ...), the best one where it is unset or empty.
void ChooseFromEnvironment() {
  const char* choice = std::getenv("VELMORA_SIMD");
  ChooseSimd(choice ? choice : "");
}

// target: Highway's name of the target to force, or empty for VELMORA_SIMD's.
void RunEngine(benchmark::State& state, const std::string& target, const FastRunInputs& inputs,
               bool diffusion, int particles) {
  if (target.empty()) ChooseFromEnvironment();
  else SetSimdTarget(target);
  FastEngineOptions options;
  options.diffusion = diffusion;
  const FastEngine engine(inputs, options);
  double steps = 0;
  for (auto _ : state) {
    engine.Run(1, particles, [&](const ParticleEnd& r) { steps += r.steps; });
  }
  state.SetLabel(SimdTargetName());
  state.counters["particle-steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  SetSimdTarget("");
}

// The stages of a step alone, on the target VELMORA_SIMD chooses (the best one unset): the
// generator, the two uniform numbers, the Brownian pairs as a run draws them, the force
// terms with the kick and drift, and those with the exit tests. The refill is what
// MixedFates costs beyond StillPlate, the statistics what NoStatistics saves.
void Stage(benchmark::State& state, const std::string& stage) {
  ChooseFromEnvironment();
  constexpr std::int64_t kIterations = 1 << 16;
  double steps = 0;
  for (auto _ : state) steps += static_cast<double>(FastStageLoop(stage, kIterations)) * kIterations;
  state.SetLabel(SimdTargetName());
  state.counters["particle-steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  SetSimdTarget("");
}

// One benchmark per target this processor has, registered before the benchmarks run.
const bool kRegistered = [] {
  for (const std::string& target : SimdTargetNames()) {
    benchmark::RegisterBenchmark(("BM_FastEngineStillPlate/" + target).c_str(),
                                 [target](benchmark::State& state) {
                                   RunEngine(state, target, StillPlate(), true, 64);
                                 })
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_FastEngineStillPlateNoStatistics",
                               [](benchmark::State& state) {
                                 RunEngine(state, "", StillPlate(), false, 64);
                               })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FastEngineMixedFates",
                               [](benchmark::State& state) {
                                 RunEngine(state, "", MixedFates(), true, 400);
                               })
      ->Unit(benchmark::kMillisecond);
  for (const char* stage : {"generator", "uniforms", "normals", "forces", "exits"}) {
    benchmark::RegisterBenchmark((std::string("BM_FastEngineStage/") + stage).c_str(),
                                 [stage](benchmark::State& state) { Stage(state, stage); })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
