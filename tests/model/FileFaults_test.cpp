// The file faults through the run alone, over a store that keeps the trajectory in memory
// and fails on demand: no files, no permissions, no child process. Whatever the fault, the
// run meets it once, at its point in the sequence, goes no further and releases the store.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/Errors.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "model/TrajectoryStore.h"
#include "support/FakeHost.h"
#include "support/FileFaults.h"

namespace velmora {
namespace {

using testing::FaultAt;
using testing::FileFault;

// Fails the n-th call of one operation with an error; counts every call.
class FaultyStore : public TrajectoryStore, public TrajectoryReadBack {
 public:
  FaultyStore(FaultAt at, int call, InOutError error)
      : m_at(at), m_call(call), m_error(std::move(error)) {}

  int calls[5] = {};     // by FaultAt, the failing call included
  int failures = 0;      // calls that threw
  int afterFailure = 0;  // calls after the failure, Abandon aside
  int abandoned = 0;
  bool abandonedLast = false;
  int outputClosed = 0;

  void CreateTrajectoryFiles() override { Call(FaultAt::Create); }
  void WriteZoneLine() override { Call(FaultAt::ZoneLine); }
  void WriteStepLine(double x, double y) override {
    Call(FaultAt::StepLine);
    m_pairs.emplace_back(x, y);
  }
  void CloseTrajectoryFiles() override { Call(FaultAt::Close); }
  TrajectoryReadBack& OpenOutputForReading() override {
    Call(FaultAt::ReadBack);
    m_next = 0;
    return *this;
  }
  void CloseOutput() override {
    Count();
    ++outputClosed;
  }
  void Abandon() noexcept override {
    ++abandoned;
    abandonedLast = true;
  }

  bool EndOfOutput() override { return m_next == m_pairs.size(); }
  void ReadStepPair(double& x, double& y) override {
    Count();
    std::tie(x, y) = m_pairs.at(m_next++);
  }

 private:
  void Count() {
    abandonedLast = false;
    if (failures > 0) ++afterFailure;
  }
  void Call(FaultAt at) {
    Count();
    if (++calls[static_cast<int>(at)] == m_call && at == m_at) {
      ++failures;
      throw m_error;
    }
  }

  FaultAt m_at;
  int m_call;
  InOutError m_error;
  std::vector<std::pair<double, double>> m_pairs;
  std::size_t m_next = 0;
};

class CountingObserver : public RunObserver {
 public:
  int particlesEnded = 0;
  int runsEnded = 0;
  void ParticleEnded(int, const ParticleEnd&) override { ++particlesEnded; }
  void RunEnded(double, double, double) override { ++runsEnded; }
};

// Where each operation fails in a run of two drag-only particles of 93 steps each, and what
// the run had done by then. The second zone line and the 100th step line fall in the
// second particle, after the first has ended.
struct FaultPoint {
  int call;  // of the failing operation
  int zones, stepLines, closes, readBacks;
  int eventPasses;
  int particlesEnded;
};

FaultPoint PointOf(FaultAt at) {
  switch (at) {
    case FaultAt::Create: return {1, 0, 0, 0, 0, 0, 0};
    case FaultAt::ZoneLine: return {2, 2, 93, 0, 0, 93, 1};
    case FaultAt::StepLine: return {100, 2, 100, 0, 0, 99, 1};
    case FaultAt::Close: return {1, 2, 186, 1, 0, 186, 2};
    case FaultAt::ReadBack: break;
  }
  return {1, 2, 186, 1, 1, 186, 2};
}

TEST(RunFileFaultsTest, EachFaultIsMetOnceAtItsPointAndTheStoreIsReleased) {
  for (const FileFault& c : testing::kFileFaults) {
    SCOPED_TRACE(c.name);
    const FaultPoint point = PointOf(c.at);
    FaultyStore store(c.at, point.call, InOutError(c.code, c.message));
    testing::FakeHost host;
    host.OnlyForces({Force::Drag});
    host.texts[Field::NumParticle] = "2";
    testing::RecordingViews views;
    CountingObserver observer;

    int reported = 0;
    try {
      RandomGenerator random;
      Execute(host, views, store, random, &observer);
    } catch (const InOutError& error) {
      ++reported;
      EXPECT_EQ(error.Code(), c.code);
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(store.failures, 1);
    EXPECT_EQ(store.afterFailure, 0);
    EXPECT_EQ(store.abandoned, 1);
    EXPECT_TRUE(store.abandonedLast);

    EXPECT_EQ(store.calls[static_cast<int>(FaultAt::Create)], 1);
    EXPECT_EQ(store.calls[static_cast<int>(FaultAt::ZoneLine)], point.zones);
    EXPECT_EQ(store.calls[static_cast<int>(FaultAt::StepLine)], point.stepLines);
    EXPECT_EQ(store.calls[static_cast<int>(FaultAt::Close)], point.closes);
    EXPECT_EQ(store.calls[static_cast<int>(FaultAt::ReadBack)], point.readBacks);
    EXPECT_EQ(store.outputClosed, 0);
    EXPECT_EQ(host.steps, point.eventPasses);
    EXPECT_EQ(observer.particlesEnded, point.particlesEnded);
    EXPECT_EQ(observer.runsEnded, 0);
    // The run ends where it stands: no replot, and restoring the idle window is its host's part.
    EXPECT_EQ(views.replotPairs, -1);
    EXPECT_EQ(host.caption, "Stop");
  }
}

// The same store, failing nowhere, gives the complete sequence and the replot.
TEST(RunFileFaultsTest, TheStoreThatFailsNowhereSeesTheWholeRun) {
  FaultyStore store(FaultAt::Create, 0, InOutError(2, "File not found"));
  testing::FakeHost host;
  host.OnlyForces({Force::Drag});
  host.texts[Field::NumParticle] = "2";
  testing::RecordingViews views;
  RandomGenerator random;
  Execute(host, views, store, random);
  EXPECT_EQ(store.failures, 0);
  EXPECT_EQ(store.calls[static_cast<int>(FaultAt::ZoneLine)], 2);
  EXPECT_EQ(store.calls[static_cast<int>(FaultAt::StepLine)], 186);
  EXPECT_EQ(store.calls[static_cast<int>(FaultAt::Close)], 1);
  EXPECT_EQ(store.calls[static_cast<int>(FaultAt::ReadBack)], 1);
  EXPECT_EQ(store.outputClosed, 1);
  EXPECT_EQ(store.abandoned, 1);
  EXPECT_TRUE(store.abandonedLast);
  EXPECT_EQ(views.replotPairs, 186);
  EXPECT_EQ(host.caption, "Run");
}

}  // namespace
}  // namespace velmora
