#include "batch/FastRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

namespace {

// The engine's batch holds 64 particles side by side; a chunk of whole batches leaves no
// lane idle where particles take equal steps.
constexpr std::int64_t kBatchParticles = 64;
constexpr std::int64_t kLargestChunk = 4096;
constexpr int kChunksPerThread = 4;
// Chunks running or waiting ahead of the next one to hand out, per thread: with results of
// about 200 bytes, a few MB whatever the number of particles.
constexpr std::int64_t kChunksAheadPerThread = 2;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

struct Chunk {
  std::vector<ParticleEnd> results;
  std::exception_ptr error;  // what ended it early
};

// Thrown inside a chunk's run when the run is abandoned, to stop the engine at once.
struct Abandoned {};

// What the threads share, all of it under the one lock but the abandoned flag.
class ChunkDispatch {
 public:
  ChunkDispatch(std::int64_t first, std::int64_t last, std::int64_t size, std::int64_t ahead)
      : m_next(first), m_toHand(first), m_last(last), m_size(size), m_ahead(ahead) {}

  // The first particle of the next chunk for a thread; 0 when none is left to it.
  // keepGoing is read under the lock, so that claims and a stop are ordered.
  std::int64_t Claim(const std::function<bool()>& keepGoing) {
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [&] {
      return m_closed || m_next > m_last || m_next < m_toHand + m_ahead * m_size;
    });
    if (m_closed || m_next > m_last) return 0;
    if (keepGoing && !keepGoing()) {
      CloseLocked();
      return 0;
    }
    const std::int64_t start = m_next;
    m_next += m_size;
    return start;
  }

  void Deliver(std::int64_t start, Chunk chunk) {
    const bool failed = chunk.error != nullptr;
    {
      std::lock_guard lock(m_mutex);
      // A failed chunk ends the run: no chunk after it starts.
      if (failed) m_closed = true;
      m_chunks.emplace(start, std::move(chunk));
    }
    m_arrived.notify_one();
    if (failed) m_room.notify_all();
  }

  // Waits up to the progress interval for the chunk at start. True with it in chunk;
  // false with never set when no thread will run it, claims having stopped before it.
  bool Take(std::int64_t start, Chunk& chunk, bool& never) {
    std::unique_lock lock(m_mutex);
    never = false;
    if (!m_arrived.wait_for(lock, kProgressInterval, [&] {
          return m_chunks.count(start) != 0 || (m_closed && start >= m_next);
        }))
      return false;
    const auto found = m_chunks.find(start);
    if (found == m_chunks.end()) {
      never = true;
      return false;
    }
    chunk = std::move(found->second);
    m_chunks.erase(found);
    m_toHand = start + m_size;
    lock.unlock();
    m_room.notify_all();
    return true;
  }

  // No chunk is claimed from now on, and the ones running stop at their next particle.
  void Abandon() {
    m_abandoned.store(true, std::memory_order_relaxed);
    {
      std::lock_guard lock(m_mutex);
      CloseLocked();
    }
    m_room.notify_all();
  }
  bool Abandoned() const { return m_abandoned.load(std::memory_order_relaxed); }

 private:
  void CloseLocked() {
    m_closed = true;
    m_arrived.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_room;     // a chunk was handed out, or claims stopped
  std::condition_variable m_arrived;  // a chunk was run, or claims stopped
  std::map<std::int64_t, Chunk> m_chunks;  // run, waiting to be handed out, by first particle
  std::int64_t m_next;    // the first particle of the next chunk to claim
  std::int64_t m_toHand;  // the first particle of the next chunk to hand out
  const std::int64_t m_last, m_size, m_ahead;
  bool m_closed = false;
  std::atomic<bool> m_abandoned{false};
};

struct Counts {
  std::atomic<long> steps{0};
  std::atomic<long> particles{0};
};

void RunChunks(const FastEngine& engine, std::int64_t last, std::int64_t size,
               ChunkDispatch& dispatch, const std::function<bool()>& keepGoing,
               Counts& counts) {
  while (const std::int64_t start = dispatch.Claim(keepGoing)) {
    Chunk chunk;
    const std::int64_t end = std::min(last, start + size - 1);
    chunk.results.reserve(static_cast<std::size_t>(end - start + 1));
    try {
      engine.Run(start, end, [&](const ParticleEnd& result) {
        if (dispatch.Abandoned()) throw Abandoned();
        chunk.results.push_back(result);
        counts.steps.fetch_add(result.steps, std::memory_order_relaxed);
        counts.particles.fetch_add(1, std::memory_order_relaxed);
      });
    } catch (const Abandoned&) {
      return;
    } catch (...) {
      chunk.error = std::current_exception();
    }
    dispatch.Deliver(start, std::move(chunk));
  }
}

// Whatever ends the run, its threads are stopped and joined before anything they use goes.
class JoinAtExit {
 public:
  JoinAtExit(ChunkDispatch& dispatch, std::vector<std::thread>& workers)
      : m_dispatch(dispatch), m_workers(workers) {}
  ~JoinAtExit() { Join(); }
  void Join() {
    m_dispatch.Abandon();
    for (std::thread& worker : m_workers)
      if (worker.joinable()) worker.join();
  }

 private:
  ChunkDispatch& m_dispatch;
  std::vector<std::thread>& m_workers;
};

}  // namespace

std::int64_t FastChunkSize(std::int64_t particles, int threads) {
  const std::int64_t share = (particles + kChunksPerThread * threads - 1) /
                             (std::int64_t{kChunksPerThread} * threads);
  const std::int64_t size = std::clamp(share, kBatchParticles, kLargestChunk);
  return (size + kBatchParticles - 1) / kBatchParticles * kBatchParticles;
}

void RunFastOnThreads(const FastEngine& engine, std::int64_t first, std::int64_t last,
                      int threads, const std::function<bool()>& keepGoing,
                      const std::function<void(const ParticleEnd&)>& each,
                      const std::function<void(long steps, double particlesDone)>& progress) {
  Counts counts;
  const auto report = [&] {
    if (progress)
      progress(counts.steps.load(std::memory_order_relaxed),
               static_cast<double>(counts.particles.load(std::memory_order_relaxed)));
  };
  if (last < first) {
    report();
    return;
  }
  threads = std::max(threads, 1);
  const std::int64_t size = FastChunkSize(last - first + 1, threads);
  // No more threads than chunks.
  const std::int64_t chunks = (last - first) / size + 1;
  const int workerCount = static_cast<int>(std::min<std::int64_t>(threads, chunks));
  ChunkDispatch dispatch(first, last, size, kChunksAheadPerThread * threads);
  std::vector<std::thread> workers;
  JoinAtExit join(dispatch, workers);
  for (int k = 0; k < workerCount; ++k)
    workers.emplace_back(RunChunks, std::cref(engine), last, size, std::ref(dispatch),
                         std::cref(keepGoing), std::ref(counts));

  for (std::int64_t start = first; start <= last; start += size) {
    Chunk chunk;
    bool never = false;
    while (!dispatch.Take(start, chunk, never) && !never) report();
    if (never) break;
    for (const ParticleEnd& result : chunk.results) each(result);
    if (chunk.error) std::rethrow_exception(chunk.error);
    report();
  }
  join.Join();
  report();
}

}  // namespace velmora
