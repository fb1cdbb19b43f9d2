#include "run/ExactRun.h"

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
#include "run/OrderedDispatch.h"
#include "text/NumberFormat.h"

namespace velmora {

namespace {

// A particle's share of the run is counted in steps against the most it can take.
constexpr double kMostStepsPerParticle = kStepsPerParticle + 1;
constexpr std::size_t kMostLinesPerParticle = static_cast<std::size_t>(kMostStepsPerParticle);
constexpr std::size_t kCopiedLinesBytes = 256 * 1024;
// Steps between two publications of a thread's counts: an increment and a test per step.
constexpr long kPublishMask = 1023;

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

using Dispatch = OrderedDispatch<Traced>;

// Written buffers of long particles, for the next long particle: their pages stay mapped,
// since a fresh buffer costs a page fault every 4 KiB.
class SpareLines {
 public:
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

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_spare;
};

void TraceParticles(RunThread& thread, StepCounts& counts, Dispatch& dispatch,
                    SpareLines& spare, const RunValues& run, bool keepLines) {
  CountingHost host(*thread.host, counts);
  ParticleLines lines;
  // Room for the longest particle; the pages a shorter one never touches cost no memory.
  if (keepLines) lines.Lines() = spare.Spare();
  NoTrajectories none;
  TrajectoryStore& store = keepLines ? static_cast<TrajectoryStore&>(lines) : none;
  thread.views->FrameViews();
  while (const std::int64_t i = dispatch.Claim([&] { return host.RunFlag(); })) {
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
      lines.Lines() = spare.Spare();
    }
    const bool failed = traced.error != nullptr;
    const std::size_t weight = traced.lines.size();
    dispatch.Deliver(i, std::move(traced), failed, weight);
  }
}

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
  Dispatch dispatch(range.first, last, 1, kParticlesAheadPerThread * count, kWaitingLinesBytes);
  SpareLines spare;
  std::vector<StepCounts> counts(threads.size());
  std::vector<std::thread> workers;
  JoinAtExit<Dispatch> join(dispatch, workers);
  for (int k = 0; k < count; ++k)
    workers.emplace_back(TraceParticles, std::ref(threads[k]), std::ref(counts[k]),
                         std::ref(dispatch), std::ref(spare), std::cref(run), files != nullptr);

  const auto showProgress = [&](int written) {
    if (!progress) return;
    long steps = 0;
    double done = written + dispatch.WaitingCount();
    for (const StepCounts& c : counts) {
      steps += c.total.load(std::memory_order_relaxed);
      done += std::min(1.0, c.inParticle.load(std::memory_order_relaxed) / kMostStepsPerParticle);
    }
    progress(steps, done);
  };

  int written = 0;
  for (std::int64_t i = range.first; i <= last; ++i) {
    Traced traced;
    if (!dispatch.TakeInTurn(i, traced, [&] { showProgress(written); })) break;
    if (files) files->WriteParticle(traced.lines);
    if (traced.error) std::rethrow_exception(traced.error);
    spare.Recycle(std::move(traced.lines));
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
