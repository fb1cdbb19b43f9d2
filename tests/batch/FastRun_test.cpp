// The fast engine's particles on threads: handed out in particle order, and a stop leaves
// the first chunks claimed, with nothing after a gap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "batch/FastRun.h"

namespace velmora {
namespace {

bool SameEnd(const FastParticleResult& a, const FastParticleResult& b) {
  return a.particle == b.particle && a.fate == b.fate && a.steps == b.steps &&
         std::memcmp(&a.xEnd, &b.xEnd, sizeof a.xEnd) == 0 &&
         std::memcmp(&a.yEnd, &b.yEnd, sizeof a.yEnd) == 0;
}

TEST(FastRunTest, AStopAfterTwoClaimsLeavesTheirParticlesInOrder) {
  FastRunInputs inputs;  // the window's start: about 93 steps to the x limit
  inputs.seed = 12;
  const FastEngine engine(inputs);
  constexpr std::int64_t kParticles = 1000;
  const std::vector<FastParticleResult> whole = engine.RunRange(1, kParticles);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    int claims = 0;  // read under the claims' lock
    std::vector<FastParticleResult> handed;
    RunFastOnThreads(
        engine, 1, kParticles, threads, [&] { return ++claims <= 2; },
        [&](const FastParticleResult& r) { handed.push_back(r); }, {});
    const std::int64_t chunk = FastChunkSize(kParticles, threads);
    ASSERT_LT(2 * chunk, kParticles);
    ASSERT_EQ(handed.size(), static_cast<std::size_t>(2 * chunk));
    for (std::size_t k = 0; k < handed.size(); ++k)
      EXPECT_TRUE(SameEnd(handed[k], whole[k])) << "particle " << k + 1;
  }
}

}  // namespace
}  // namespace velmora
