#include "batch/ParallelRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/Constants.h"
#include "output/TrajectoryFiles.h"
#include "text/NumberFormat.h"

namespace velmora {

namespace {

// A particle's share of the run is counted in steps against the most it can take.
constexpr double kMostStepsPerParticle = kStepsPerParticle + 1;
constexpr std::size_t kMostLinesPerParticle = static_cast<std::size_t>(kMostStepsPerParticle);
constexpr std::size_t kCopiedLinesBytes = 256 * 1024;
// Steps between two publications of a thread's counts: an increment and a test per step.
constexpr long kPublishMask = 1023;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// One thread's step counts, read by the calling thread for the progress line.
struct StepCounts {
  std::atomic<long> total{0};
  std::atomic<long> inParticle{0};  // of the particle in flight; 0 between particles
};

// A thread's host with its steps counted; everything else goes to the thread's own host.
class CountingHost : public RunHost {
 public:
  CountingHost(RunHost& host, StepCounts& counts) : m_host(host), m_counts(counts) {}

  long double RealField(Field field) override { return m_host.RealField(field); }
  std::int32_t IntegerField(Field field) override { return m_host.IntegerField(field); }
  bool ForceChecked(Force force) override { return m_host.ForceChecked(force); }
  bool RunFlag() override { return m_host.RunFlag(); }
  void SetRunCaption(const std::string& caption) override { m_host.SetRunCaption(caption); }
  void SetDetailsEnabled(bool enabled) override { m_host.SetDetailsEnabled(enabled); }
  void SetProgressVisible(bool visible) override { m_host.SetProgressVisible(visible); }
  void SetProgressPosition(int position) override {
    m_inParticle = 0;
    m_host.SetProgressPosition(position);
  }
  void SetPercentText(const std::string& text) override { m_host.SetPercentText(text); }
  void ProcessEvents() override {
    ++m_inParticle;
    if ((++m_total & kPublishMask) == 0) Publish();
    m_host.ProcessEvents();
  }

  // The particle has ended: its steps count in the total, no longer in flight.
  void ParticleEnded() {
    m_inParticle = 0;
    Publish();
  }

 protected:
  void DoSetProgressMax(int maximum) override { m_host.SetProgressMax(maximum); }

 private:
  void Publish() {
    m_counts.total.store(m_total, std::memory_order_relaxed);
    m_counts.inParticle.store(m_inParticle, std::memory_order_relaxed);
  }

  RunHost& m_host;
  StepCounts& m_counts;
  long m_total = 0;
  long m_inParticle = 0;
};

// A traced particle waiting for its turn to be written.
struct Traced {
  ParticleEnd end;
  std::string lines;         // its step lines, when the run keeps them
  std::exception_ptr error;  // what ended it, if not one of the four tests
};

// What the threads share, all of it under the one lock. Particle numbers are counted in
// 64 bits: the one after the last and the bound of those ahead may lie past the largest int.
class Dispatch {
 public:
  Dispatch(std::int64_t first, std::int64_t last, std::int64_t ahead)
      : m_next(first), m_toWrite(first), m_last(last), m_ahead(ahead) {}

  // The next particle for a thread, whose host's run flag is read under the lock so that
  // claims and a stop are ordered; 0 when no particle is left to it.
  std::int64_t Claim(RunHost& host) {
    std::unique_lock lock(m_mutex);
    m_roomAhead.wait(lock, [&] {
      return m_closed || m_next > m_last ||
             (m_next < m_toWrite + m_ahead && m_waitingBytes < kWaitingLinesBytes);
    });
    if (m_closed || m_next > m_last) return 0;
    if (!host.RunFlag()) {
      CloseLocked();
      return 0;
    }
    return m_next++;
  }

  void Deliver(std::int64_t i, Traced traced) {
    const bool failed = traced.error != nullptr;
    {
      std::lock_guard lock(m_mutex);
      // A failed particle ends the run: nothing after it is released.
      if (failed) m_closed = true;
      m_waitingBytes += traced.lines.size();
      m_traced.emplace(i, std::move(traced));
    }
    m_arrived.notify_one();
    if (failed) m_roomAhead.notify_all();
  }

  // Waits up to the progress interval for particle i. True with its result in traced;
  // false with never set when no thread will trace it, claims having stopped before it.
  bool Take(std::int64_t i, Traced& traced, bool& never) {
    std::unique_lock lock(m_mutex);
    const auto unclaimedForGood = [&] { return m_closed && i >= m_next; };
    never = false;
    if (!m_arrived.wait_for(lock, kProgressInterval,
                            [&] { return m_traced.count(i) != 0 || unclaimedForGood(); }))
      return false;
    const auto found = m_traced.find(i);
    if (found == m_traced.end()) {
      never = true;
      return false;
    }
    traced = std::move(found->second);
    m_traced.erase(found);
    m_waitingBytes -= traced.lines.size();
    m_toWrite = i + 1;
    lock.unlock();
    m_roomAhead.notify_all();
    return true;
  }

  // A long particle's buffer once written: its pages stay mapped for the next long particle,
  // since a fresh one costs a page fault every 4 KiB.
  void Recycle(std::string lines) {
    if (lines.capacity() <= kCopiedLinesBytes) return;
    lines.clear();
    std::lock_guard lock(m_mutex);
    m_spare.push_back(std::move(lines));
  }
  // A buffer with room for the longest particle.
  std::string Spare() {
    std::string lines;
    {
      std::lock_guard lock(m_mutex);
      if (!m_spare.empty()) {
        lines = std::move(m_spare.back());
        m_spare.pop_back();
      }
    }
    lines.reserve(kMostLinesPerParticle * kStepLineLength);
    return lines;
  }

  // No particle is claimed from now on.
  void Close() {
    {
      std::lock_guard lock(m_mutex);
      CloseLocked();
    }
    m_roomAhead.notify_all();
  }

  // Particles ended but not yet written.
  int Waiting() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_traced.size());
  }

 private:
  void CloseLocked() {
    m_closed = true;
    m_arrived.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_roomAhead;  // a particle was written, or claims stopped
  std::condition_variable m_arrived;    // a particle was traced, or claims stopped
  std::map<std::int64_t, Traced> m_traced;
  std::vector<std::string> m_spare;  // written buffers of long particles
  std::int64_t m_next;     // the next particle to claim
  std::int64_t m_toWrite;  // the next particle to write
  std::int64_t m_last;
  std::int64_t m_ahead;
  std::size_t m_waitingBytes = 0;  // step lines of the particles in m_traced
  bool m_closed = false;
};

void TraceParticles(RunThread& thread, StepCounts& counts, Dispatch& dispatch,
                    const RunValues& run, bool keepLines) {
  CountingHost host(*thread.host, counts);
  ParticleLines lines;
  // Room for the longest particle; the pages a shorter one never touches cost no memory.
  if (keepLines) lines.Lines() = dispatch.Spare();
  NoTrajectories none;
  TrajectoryStore& store = keepLines ? static_cast<TrajectoryStore&>(lines) : none;
  thread.views->FrameViews();
  while (const std::int64_t i = dispatch.Claim(host)) {
    Traced traced;
    try {
      traced.end =
          TraceParticle(host, *thread.views, store, thread.random, run, static_cast<int>(i));
    } catch (...) {
      traced.error = std::current_exception();
    }
    host.ParticleEnded();
    // A short particle's lines wait as a copy and the buffer keeps its pages for the next;
    // a long one's buffer waits itself, so that no megabytes are copied or held twice.
    if (lines.Lines().size() <= kCopiedLinesBytes) {
      traced.lines = lines.Lines();
      lines.Lines().clear();
    } else {
      traced.lines = std::move(lines.Lines());
      lines.Lines() = dispatch.Spare();
    }
    dispatch.Deliver(i, std::move(traced));
  }
}

// Whatever ends the run, its threads are stopped and joined before anything they use goes.
class JoinAtExit {
 public:
  JoinAtExit(Dispatch& dispatch, std::vector<std::thread>& workers)
      : m_dispatch(dispatch), m_workers(workers) {}
  ~JoinAtExit() { Join(); }
  void Join() {
    m_dispatch.Close();
    for (std::thread& worker : m_workers)
      if (worker.joinable()) worker.join();
  }

 private:
  Dispatch& m_dispatch;
  std::vector<std::thread>& m_workers;
};

}  // namespace

void ExecuteOnThreads(RunHost& host, RunViews& views, TrajectoryFiles* files,
                      std::vector<RunThread>& threads, RunObserver* observer,
                      ParticleRange range, const ParallelProgress& progress,
                      const std::function<void()>& tracesDone) {
  NoTrajectories none;
  TrajectoryStore& store = files ? static_cast<TrajectoryStore&>(*files) : none;
  const ReleaseAtExit release(store);
  const RunValues run = SetUpRun(host, views, store);
  double yMax = run.y0;
  double yMin = run.y0;
  const int last = std::min(range.last, run.n);

  const int count = static_cast<int>(threads.size());
  Dispatch dispatch(range.first, last, kParticlesAheadPerThread * count);
  std::vector<StepCounts> counts(threads.size());
  std::vector<std::thread> workers;
  JoinAtExit join(dispatch, workers);
  for (int k = 0; k < count; ++k)
    workers.emplace_back(TraceParticles, std::ref(threads[k]), std::ref(counts[k]),
                         std::ref(dispatch), std::cref(run), files != nullptr);

  const auto showProgress = [&](int written) {
    if (!progress) return;
    long steps = 0;
    double done = written + dispatch.Waiting();
    for (const StepCounts& c : counts) {
      steps += c.total.load(std::memory_order_relaxed);
      done += std::min(1.0, c.inParticle.load(std::memory_order_relaxed) / kMostStepsPerParticle);
    }
    progress(steps, done);
  };

  int written = 0;
  for (std::int64_t i = range.first; i <= last; ++i) {
    Traced traced;
    bool never = false;
    while (!dispatch.Take(i, traced, never) && !never) showProgress(written);
    if (never) break;
    if (files) files->WriteParticle(traced.lines);
    if (traced.error) std::rethrow_exception(traced.error);
    dispatch.Recycle(std::move(traced.lines));
    TakeExtremes(traced.end, yMax, yMin);
    if (observer) observer->ParticleEnded(static_cast<int>(i), traced.end);
    ++written;
    showProgress(written);
  }
  join.Join();
  if (tracesDone) tracesDone();
  const double replotY0 = WindUpRun(host, views, store, yMax, yMin);
  if (observer) observer->RunEnded(replotY0, yMax, yMin);
}

}  // namespace velmora
