// The fast engine's particles on several threads: each thread claims the next chunk of
// particles and runs it through the one shared engine; the calling thread hands the results
// out in particle order. A particle's result does not depend on its chunk or thread, so
// every output is the same for any number of threads.
#pragma once

#include <cstdint>
#include <functional>

#include "model/FastEngine.h"

namespace velmora {

// Particles per chunk: enough for the engine's batch to stay full between refills, few
// enough that every thread gets several chunks and a stop comes soon.
std::int64_t FastChunkSize(std::int64_t particles, int threads);

// Runs particles first to last (from 1; none when last < first) of engine on `threads`
// threads and calls each with every result, in particle order, on the calling thread.
// keepGoing is read before each chunk is claimed: once it is false no chunk starts, so a
// stop leaves particles first to k handed out. An error of the engine is thrown once the
// results before it have been handed out. progress(steps, particlesDone) is called on
// the calling thread about four times a second, and after the last particle.
void RunFastOnThreads(const FastEngine& engine, std::int64_t first, std::int64_t last,
                      int threads, const std::function<bool()>& keepGoing,
                      const std::function<void(const ParticleEnd&)>& each,
                      const std::function<void(long steps, double particlesDone)>& progress);

// What runs one chunk on a thread: particles first to last, each result to each in particle
// order, throwing after the results before a failure as FastEngine::Run does. The run above
// uses the engine's Run; a test puts a particle that fails where it wants one.
using FastChunkRun = std::function<void(std::int64_t first, std::int64_t last,
                                        const std::function<void(const ParticleEnd&)>& each)>;
void RunFastOnThreads(const FastChunkRun& runChunk, std::int64_t first, std::int64_t last,
                      int threads, const std::function<bool()>& keepGoing,
                      const std::function<void(const ParticleEnd&)>& each,
                      const std::function<void(long steps, double particlesDone)>& progress);

}  // namespace velmora
