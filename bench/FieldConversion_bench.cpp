// Cost of one field conversion: the force model converts three fields at every step.
#include <benchmark/benchmark.h>

#include "text/FieldConversion.h"

namespace {

void BM_ParseRealFieldOnePointZero(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmora::ParseRealField("1.0", '.'));
}
BENCHMARK(BM_ParseRealFieldOnePointZero);

void BM_ParseRealFieldThousand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmora::ParseRealField("1000", '.'));
}
BENCHMARK(BM_ParseRealFieldThousand);

}  // namespace
