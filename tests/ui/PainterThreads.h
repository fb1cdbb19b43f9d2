// Qt's raster painter splits a large fill or blend into pieces of rows and hands them to
// the global thread pool. The pool starts a new thread whenever none of its threads waits
// at that moment (one that has just finished its piece and not yet gone back to waiting
// counts as busy, which on a loaded machine is often), up to its maximum, and ends a thread
// that has waited 30 s. Each thread has an event dispatcher with a descriptor of its own
// (an eventfd), so the number of descriptors the process holds rose or fell during a run
// by the timing of the machine, and the tests that count them to prove that a run leaves
// no file open failed now and then. KeepEveryThread starts all the threads a pool may have
// and keeps them, so that from then on the pool opens and closes nothing.
#pragma once

#include <memory>

#include <QSemaphore>
#include <QThreadPool>

namespace velmora::testing {

// Runs count pieces of work on pool at once: each holds its thread until all have started,
// so they take count threads however the pool schedules them. count is at most the pool's
// maximum.
inline void RunPiecesAtOnce(QThreadPool& pool, int count) {
  struct Gates {
    QSemaphore started, go, done;
  };
  // Shared with the pieces: a piece may still be inside its last release when the caller
  // has seen it and returned.
  const auto gates = std::make_shared<Gates>();
  for (int i = 0; i < count; ++i)
    pool.start([gates] {
      gates->started.release();
      gates->go.acquire();
      gates->done.release();
    });
  gates->started.acquire(count);
  gates->go.release(count);
  gates->done.acquire(count);
}

inline void KeepEveryThread(QThreadPool& pool) {
  pool.setExpiryTimeout(-1);
  RunPiecesAtOnce(pool, pool.maxThreadCount());
}

}  // namespace velmora::testing
