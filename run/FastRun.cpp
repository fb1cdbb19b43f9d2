/*
 * Runs a range of fast-engine particles in chunks on worker threads and hands their ends back in
 * particle order. Each worker claims chunk starts from an OrderedDispatch, runs the chunk and
 * delivers its results or its error. The calling thread takes the chunks in start order, passes
 * each result to each and rethrows a chunk's error after the results that came before it. Progress
 * comes from atomic counts shared by all workers.
 */
#include "run/FastRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "run/OrderedDispatch.h"

namespace velmora {

namespace {

// The engine's batch holds 64 particles side by side; a chunk of whole batches leaves no
// lane idle where particles take equal steps.
constexpr std::int64_t kBatchParticles = 64;
// A chunk holds at most 4096 particles, and FastChunkSize aims at about four chunks per thread.
constexpr std::int64_t kLargestChunk = 4096;
constexpr int kChunksPerThread = 4;
// Chunks running or waiting ahead of the next one to hand out, per thread: with results of
// about 200 bytes, a few MB whatever the number of particles.
constexpr std::int64_t kChunksAheadPerThread = 2;

// A chunk's particle ends in particle order; with an error, only those that came before it.
struct Chunk {
  std::vector<ParticleEnd> results;
  std::exception_ptr error;  // what ended it early
};

// Thrown inside a chunk's run when the run is abandoned, to stop the engine at once.
struct Abandoned {};

using ChunkDispatch = OrderedDispatch<Chunk>;

// Totals over all workers, added relaxed as each particle ends and read by the calling thread for
// progress.
struct Counts {
  std::atomic<long> steps{0};
  std::atomic<long> particles{0};
};

void RunChunks(const FastChunkRun& runChunk, std::int64_t last, std::int64_t size,
               ChunkDispatch& dispatch, const std::function<bool()>& keepGoing,
               Counts& counts) {
  // A null keepGoing counts as true. Each claimed start covers particles start to min(last, start
  // + size - 1).
  while (const std::int64_t start = dispatch.Claim([&] { return !keepGoing || keepGoing(); })) {
    Chunk chunk;
    const std::int64_t end = std::min(last, start + size - 1);
    chunk.results.reserve(static_cast<std::size_t>(end - start + 1));
    try {
      runChunk(start, end, [&](const ParticleEnd& result) {
        // Once the dispatch is abandoned, the next result throws, so the engine stops mid-chunk
        // and the worker returns without delivering.
        if (dispatch.Abandoned()) throw Abandoned();
        chunk.results.push_back(result);
        counts.steps.fetch_add(result.steps, std::memory_order_relaxed);
        counts.particles.fetch_add(1, std::memory_order_relaxed);
      });
    } catch (const Abandoned&) {
      return;
    } catch (...) {
      // Any other exception ends the chunk, and its results so far are delivered with it, flagged
      // as failed.
      chunk.error = std::current_exception();
    }
    const bool failed = chunk.error != nullptr;
    dispatch.Deliver(start, std::move(chunk), failed);
  }
}

}  // namespace

// With 100000 particles on 8 threads, share is ceil(100000 / 32) = 3125, rounded up to 3136. With
// 100 particles on 4 threads, share 7 is raised to 64.
std::int64_t FastChunkSize(std::int64_t particles, int threads) {
  const std::int64_t share = (particles + kChunksPerThread * threads - 1) /
                             (std::int64_t{kChunksPerThread} * threads);
  const std::int64_t size = std::clamp(share, kBatchParticles, kLargestChunk);
  // The cap 4096 is a whole number of batches, so rounding up never exceeds it.
  return (size + kBatchParticles - 1) / kBatchParticles * kBatchParticles;
}

void RunFastOnThreads(const FastEngine& engine, std::int64_t first, std::int64_t last,
                      int threads, const std::function<bool()>& keepGoing,
                      const std::function<void(const ParticleEnd&)>& each,
                      const std::function<void(long steps, double particlesDone)>& progress) {
  RunFastOnThreads(
      [&engine](std::int64_t from, std::int64_t to,
                const std::function<void(const ParticleEnd&)>& result) {
        // Each chunk is one engine.Run over from to to.
        engine.Run(from, to, result);
      },
      first, last, threads, keepGoing, each, progress);
}

void RunFastOnThreads(const FastChunkRun& runChunk, std::int64_t first, std::int64_t last,
                      int threads, const std::function<bool()>& keepGoing,
                      const std::function<void(const ParticleEnd&)>& each,
                      const std::function<void(long steps, double particlesDone)>& progress) {
  Counts counts;
  const auto report = [&] {
    if (progress)
      progress(counts.steps.load(std::memory_order_relaxed),
               static_cast<double>(counts.particles.load(std::memory_order_relaxed)));
  };
  // An empty range reports zero counts once and starts no thread.
  if (last < first) {
    report();
    return;
  }
  threads = std::max(threads, 1);
  const std::int64_t size = FastChunkSize(last - first + 1, threads);
  // No more threads than chunks.
  const std::int64_t chunks = (last - first) / size + 1;
  // With 100 particles and a size of 64, there are 99 / 64 + 1 = 2 chunks, so only two workers
  // start even with eight threads.
  const int workerCount = static_cast<int>(std::min<std::int64_t>(threads, chunks));
  ChunkDispatch dispatch(first, last, size, kChunksAheadPerThread * threads);
  std::vector<std::thread> workers;
  JoinAtExit<ChunkDispatch> join(dispatch, workers);
  for (int k = 0; k < workerCount; ++k)
    workers.emplace_back(RunChunks, std::cref(runChunk), last, size, std::ref(dispatch),
                         std::cref(keepGoing), std::ref(counts));

  for (std::int64_t start = first; start <= last; start += size) {
    Chunk chunk;
    // A false return, as after a stop, ends the hand-over before last.
    if (!dispatch.TakeInTurn(start, chunk, report)) break;
    for (const ParticleEnd& result : chunk.results) each(result);
    // The chunk's results before its error reach each first, as on one thread.
    if (chunk.error) std::rethrow_exception(chunk.error);
    report();
  }
  join.Join();
  // A last report after the join gives the final counts.
  report();
}

}  // namespace velmora
