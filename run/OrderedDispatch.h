// The protocol between the threads that trace a run's particles and the calling thread that
// hands the results out in particle order, for both engines: a thread claims the next item
// (a particle, or a chunk of particles) in order while the run goes on, delivers its result,
// and the calling thread takes the results in turn. Claims stay within a bounded window
// ahead of the next item to hand out, so memory does not grow with the number of particles.
// A failed item closes the claims: the items before it are still handed out, then its
// failure, and nothing after it starts. Particle numbers are counted in 64 bits: the one
// after the last and the bound of those ahead may lie past the largest int.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

// How long the calling thread waits for the next result before it shows progress again.
inline constexpr auto kDispatchWait = std::chrono::milliseconds(250);

template <class Result>
class OrderedDispatch {
 public:
  // Items of `size` particles from first to last; a thread may claim an item only while it
  // starts fewer than `ahead` items past the next one to hand out, and while the results
  // waiting weigh less than mostWaiting (each weighed as delivered). A take waits up to
  // `wait` for its result; a test sets it far beyond any run, so that only a delivery can
  // end the wait.
  OrderedDispatch(std::int64_t first, std::int64_t last, std::int64_t size, std::int64_t ahead,
                  std::size_t mostWaiting = std::numeric_limits<std::size_t>::max(),
                  std::chrono::milliseconds wait = kDispatchWait)
      : m_next(first), m_toHand(first), m_last(last), m_size(size), m_ahead(ahead),
        m_mostWaiting(mostWaiting), m_wait(wait) {}

  // The first particle of the next item for a thread; 0 when none is left to it.
  // keepGoing() is read under the lock, so that claims and a stop are ordered: once it is
  // false no item is claimed, and the items handed out are first to k.
  template <class KeepGoing>
  std::int64_t Claim(KeepGoing&& keepGoing) {
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [&] {
      return m_closed || m_next > m_last ||
             (m_next < m_toHand + m_ahead * m_size && m_waitingWeight < m_mostWaiting);
    });
    if (m_closed || m_next > m_last) return 0;
    if (!keepGoing()) {
      CloseLocked();
      return 0;
    }
    const std::int64_t start = m_next;
    m_next += m_size;
    return start;
  }

  // The result of the item at start; a failed one ends the run: no item after it starts.
  void Deliver(std::int64_t start, Result result, bool failed, std::size_t weight = 0) {
    {
      std::lock_guard lock(m_mutex);
      if (failed) m_closed = true;
      m_waitingWeight += weight;
      m_waiting.emplace(start, Waiting{std::move(result), weight});
    }
    m_arrived.notify_one();
    if (failed) m_room.notify_all();
  }

  // Waits up to its wait (kDispatchWait) for the result of the item at start, the next to hand out.
  // True with it in result; false with never set when no thread will run it, claims
  // having stopped before it.
  bool Take(std::int64_t start, Result& result, bool& never) {
    std::unique_lock lock(m_mutex);
    never = false;
    if (!m_arrived.wait_for(lock, m_wait, [&] {
          return m_waiting.count(start) != 0 || (m_closed && start >= m_next);
        }))
      return false;
    const auto found = m_waiting.find(start);
    if (found == m_waiting.end()) {
      never = true;
      return false;
    }
    result = std::move(found->second.result);
    m_waitingWeight -= found->second.weight;
    m_waiting.erase(found);
    m_toHand = start + m_size;
    lock.unlock();
    m_room.notify_all();
    return true;
  }

  // Takes the result of the item at start, calling waiting() each time the wait runs out.
  // False when no thread will run it.
  template <class Waiting>
  bool TakeInTurn(std::int64_t start, Result& result, Waiting&& waiting) {
    bool never = false;
    while (!Take(start, result, never) && !never) waiting();
    return !never;
  }

  // No item is claimed from now on, and Abandoned() tells the running ones to stop.
  void Abandon() {
    m_abandoned.store(true, std::memory_order_relaxed);
    {
      std::lock_guard lock(m_mutex);
      CloseLocked();
    }
    m_room.notify_all();
  }
  bool Abandoned() const { return m_abandoned.load(std::memory_order_relaxed); }

  // Items run but not yet handed out.
  int WaitingCount() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_waiting.size());
  }

 private:
  struct Waiting {
    Result result;
    std::size_t weight;
  };

  void CloseLocked() {
    m_closed = true;
    m_arrived.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_room;     // an item was handed out, or claims stopped
  std::condition_variable m_arrived;  // an item was run, or claims stopped
  std::map<std::int64_t, Waiting> m_waiting;  // run, waiting to be handed out, by start
  std::int64_t m_next;    // the first particle of the next item to claim
  std::int64_t m_toHand;  // the first particle of the next item to hand out
  const std::int64_t m_last, m_size, m_ahead;
  const std::size_t m_mostWaiting;
  const std::chrono::milliseconds m_wait;
  std::size_t m_waitingWeight = 0;
  bool m_closed = false;
  std::atomic<bool> m_abandoned{false};
};

// Whatever ends a run, its threads are stopped and joined before anything they use goes.
template <class Dispatch>
class JoinAtExit {
 public:
  JoinAtExit(Dispatch& dispatch, std::vector<std::thread>& workers)
      : m_dispatch(dispatch), m_workers(workers) {}
  ~JoinAtExit() { Join(); }
  JoinAtExit(const JoinAtExit&) = delete;
  JoinAtExit& operator=(const JoinAtExit&) = delete;
  void Join() {
    m_dispatch.Abandon();
    for (std::thread& worker : m_workers)
      if (worker.joinable()) worker.join();
  }

 private:
  Dispatch& m_dispatch;
  std::vector<std::thread>& m_workers;
};

}  // namespace velmora
