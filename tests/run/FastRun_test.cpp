// The fast engine's particles on threads: handed out in particle order, a stop leaves the
// first chunks claimed, with nothing after a gap, and particle numbers up to the largest int
// run as alone. A run that goes past its particles or waits for ever is ended at once and
// named.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Errors.h"
#include "support/HangWatch.h"
#include "run/FastRun.h"

namespace velmora {
namespace {

using testing::HangWatch;

bool SameEnd(const ParticleEnd& a, const ParticleEnd& b) {
  return a.particle == b.particle && a.fate == b.fate && a.steps == b.steps &&
         std::memcmp(&a.x, &b.x, sizeof a.x) == 0 &&
         std::memcmp(&a.y, &b.y, sizeof a.y) == 0;
}

// Thrown by the test's callbacks, which the run passes on: a run gone wrong ends at once
// instead of running on past its particles or waiting for ever.
struct RunWentWrong : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs particles first to last on threads under a watch and returns what was handed out,
// each of them one of first to last. keepGoing is the run's; once `over` holds, nothing is
// left to wait for: the run reports after the chunk handed last, perhaps once more for a
// wait that began before a stop was read, and once at its end, and then ends. The last
// report must count every step and particle handed out.
std::vector<ParticleEnd> RunWatched(const FastEngine& engine, std::int64_t first,
                                           std::int64_t last, int threads,
                                           const std::function<bool()>& keepGoing,
                                           const std::function<bool(std::size_t handed)>& over,
                                           const std::string& fault) {
  HangWatch watch(fault);
  std::vector<ParticleEnd> handed;
  int reportsAfter = 0;
  long reportedSteps = -1;
  double reportedParticles = -1;
  try {
    watch.Run([&] {
      RunFastOnThreads(
          engine, first, last, threads,
          [&] {
            watch.Tick();
            return !keepGoing || keepGoing();
          },
          [&](const ParticleEnd& r) {
            watch.Tick();
            if (r.particle < first || r.particle > last)
              throw RunWentWrong("particle " + std::to_string(r.particle) +
                                 " handed out, outside " + std::to_string(first) + " to " +
                                 std::to_string(last));
            handed.push_back(r);
          },
          [&](long steps, double particles) {
            reportedSteps = steps;
            reportedParticles = particles;
            if (over(handed.size()) && ++reportsAfter > 3) throw RunWentWrong(fault);
          });
    });
  } catch (const RunWentWrong& e) {
    ADD_FAILURE() << e.what();
    return handed;
  }
  long steps = 0;
  for (const ParticleEnd& r : handed) steps += r.steps;
  EXPECT_EQ(reportedSteps, steps);
  EXPECT_EQ(reportedParticles, static_cast<double>(handed.size()));
  return handed;
}

TEST(FastRunTest, AStopAfterTwoClaimsLeavesTheirParticlesInOrder) {
  FastRunInputs inputs;  // the window's start: about 93 steps to the x limit
  inputs.seed = 12;
  const FastEngine engine(inputs);
  constexpr std::int64_t kParticles = 1000;
  const std::vector<ParticleEnd> whole = engine.RunRange(1, kParticles);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const std::int64_t chunk = FastChunkSize(kParticles, threads);
    ASSERT_LT(2 * chunk, kParticles);
    int claims = 0;  // read under the claims' lock
    std::atomic<bool> stopRead{false};
    const std::vector<ParticleEnd> handed = RunWatched(
        engine, 1, kParticles, threads,
        [&] {
          if (++claims <= 2) return true;
          stopRead = true;
          return false;
        },
        [&](std::size_t count) { return stopRead && count == std::size_t(2 * chunk); },
        "the threaded fast run did not end after the stop request");
    if (HasFailure()) return;  // a run gone wrong: once is enough
    ASSERT_EQ(handed.size(), static_cast<std::size_t>(2 * chunk));
    for (std::size_t k = 0; k < handed.size(); ++k)
      EXPECT_TRUE(SameEnd(handed[k], whole[k])) << "particle " << k + 1;
  }
}

// Particle numbers up to the largest int that the particle field takes, on one thread and
// on several: the run ends after its last particle, each particle as when it runs alone.
TEST(FastRunTest, ParticlesUpToTheLargestIntRunAsAlone) {
  FastRunInputs inputs;
  inputs.seed = 12;
  const FastEngine engine(inputs);
  constexpr std::int64_t kTop = std::numeric_limits<int>::max();
  const std::int64_t firsts[] = {kTop - 1, kTop - 127};
  for (const std::int64_t first : firsts) {
    SCOPED_TRACE(first);
    std::vector<ParticleEnd> alone;
    for (std::int64_t i = first; i <= kTop; ++i) alone.push_back(engine.RunRange(i, i).at(0));
    EXPECT_FALSE(SameEnd(alone.front(), alone.back()));
    for (int threads : {1, 2}) {
      SCOPED_TRACE(threads);
      const std::vector<ParticleEnd> handed = RunWatched(
          engine, first, kTop, threads, {},
          [&](std::size_t count) { return count == alone.size(); },
          "the threaded fast run did not end after its last particle");
      if (HasFailure()) return;
      ASSERT_EQ(handed.size(), alone.size());
      for (std::size_t k = 0; k < alone.size(); ++k)
        EXPECT_TRUE(SameEnd(handed[k], alone[k])) << "particle " << alone[k].particle;
    }
  }
}

// A chunk whose particle k fails, as the engine fails a particle that leaves the double
// range: the results before k are handed out, those of its own chunk included, then its
// error, and nothing after it, as on the exact engine's threads. The chunk run here stands
// in for the engine's, so that k can lie anywhere: the first particle of a chunk, inside
// one, the run's very first.
TEST(FastRunTest, AChunkThatFailsAtAParticleHandsOutTheParticlesBeforeIt) {
  constexpr std::int64_t kParticles = 1000;
  for (int threads : {1, 3}) {
    const std::int64_t chunk = FastChunkSize(kParticles, threads);
    for (const std::int64_t k : {std::int64_t{1}, chunk + 1, 2 * chunk + 17}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, particle " + std::to_string(k));
      const FastChunkRun failingAtK = [k](std::int64_t first, std::int64_t last,
                                          const std::function<void(const ParticleEnd&)>& each) {
        for (std::int64_t i = first; i <= last; ++i) {
          if (i == k) throw MathError("Floating point overflow");
          ParticleEnd end;
          end.particle = i;
          end.steps = 93;
          each(end);
        }
      };
      HangWatch watch("the threaded fast run did not end after a failed chunk");
      std::vector<std::int64_t> handed;
      std::string error;
      watch.Run([&] {
        try {
          RunFastOnThreads(
              failingAtK, 1, kParticles, threads, [&] { watch.Tick(); return true; },
              [&](const ParticleEnd& r) {
                watch.Tick();
                handed.push_back(r.particle);
              },
              [&](long, double) { watch.Tick(); });
        } catch (const MathError& e) {
          error = e.what();
        }
      });
      EXPECT_EQ(error, "Floating point overflow");
      ASSERT_EQ(handed.size(), static_cast<std::size_t>(k - 1));
      for (std::size_t n = 0; n < handed.size(); ++n) ASSERT_EQ(handed[n], std::int64_t(n) + 1);
    }
  }
}

}  // namespace
}  // namespace velmora
