// Cost of one time step's share of the trajectory files: formatting the step line, and
// appending it to both files through their buffers (the disk's page cache included).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "output/TrajectoryFiles.h"
#include "text/NumberFormat.h"

namespace velmora {
namespace {

// Positions like a run's: x below 7.5e-6 m of either sign, y inside the 0.01 m gap, with
// full 17-digit binary values as the integration leaves them.
std::vector<std::pair<double, double>> SamplePositions() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> x(-1e-6, 7.5e-6), y(0.0, 0.01);
  std::vector<std::pair<double, double>> positions(4096);
  for (auto& p : positions) p = {x(random), y(random)};
  positions[0].first = 0.0;  // every particle's first line
  return positions;
}

void BM_FormatStepLine(benchmark::State& state) {
  const auto positions = SamplePositions();
  char line[kStepLineLength];
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [x, y] = positions[i++ % positions.size()];
    FormatStepLine(x, y, line);
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatStepLine);

// One iteration is one step line to both files; the files are replaced every 2^20 lines
// (about 100 MB in all) so that the run does not fill the disk.
void BM_WriteStepLine(benchmark::State& state) {
  const auto positions = SamplePositions();
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    state.SkipWithError("no temporary directory");
    return;
  }
  {
    TrajectoryFiles files(pattern, static_cast<std::size_t>(state.range(0)));
    files.CreateTrajectoryFiles();
    constexpr std::size_t kLinesPerRun = std::size_t{1} << 20;
    std::size_t i = 0;
    for (auto _ : state) {
      const auto& [x, y] = positions[i % positions.size()];
      files.WriteStepLine(x, y);
      if (++i % kLinesPerRun == 0) {
        state.PauseTiming();
        files.CloseTrajectoryFiles();
        files.CreateTrajectoryFiles();
        state.ResumeTiming();
      }
    }
    files.CloseTrajectoryFiles();
  }
  std::filesystem::remove_all(pattern);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 2 * kStepLineLength);
}
BENCHMARK(BM_WriteStepLine)->Arg(4 << 10)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20);

}  // namespace
}  // namespace velmora
