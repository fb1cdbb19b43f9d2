// Particles on several threads: every output the same byte for byte for any number of
// threads; a stop leaves particles 1..k with nothing after a gap; an error is the first
// failing particle's, after the particles before it, as on one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/FakeHost.h"
#include "support/TempDir.h"
#include "support/BatchRun.h"
#include "batch/ParallelRun.h"
#include "output/TrajectoryFiles.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::FakeHost;
using testing::Outcome;
using testing::RecordingViews;
using testing::TempDir;

// Every file a run leaves, and its summary.
std::map<std::string, std::string> RunWithJobs(const std::vector<std::string>& args,
                                               const std::string& jobs) {
  TempDir dir;
  std::vector<std::string> all = {"--jobs", jobs, "--fates", "f.csv", "--png", "p", "--out",
                                  dir.Path()};
  all.insert(all.end(), args.begin(), args.end());
  const Outcome o = Batch(all);
  EXPECT_EQ(o.status, 0) << o.err;
  std::map<std::string, std::string> bytes = {{"summary", o.out}};
  for (const char* file : {"Output.plt", "Outplot.plt", "f.csv", "p-main.png", "p-band.png",
                           "p-gap.png"})
    if (dir.Exists(file)) bytes[file] = dir.Read(file);
  return bytes;
}

TEST(ParallelRunTest, EveryOutputIsTheSameForAnyNumberOfThreads) {
  // Brownian motion wide enough to leave the views' bands, particles of unequal lengths,
  // more of them than threads, so that threads finish out of order.
  const std::vector<std::vector<std::string>> runs = {
      {"--particles", "7", "--diameter", "0.05", "--seed", "21"},
      {"--particles", "7", "--diameter", "0.05", "--seed", "21", "--no-trajectories"},
      {"--particles", "9", "--diameter", "0.05", "--seed", "21", "--range", "3:8"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    const auto one = RunWithJobs(args, "1");
    EXPECT_EQ(one.size(), args.back() == "--no-trajectories" ? 5u : 7u);
    for (const char* jobs : {"2", "3"}) {
      SCOPED_TRACE(jobs);
      const auto many = RunWithJobs(args, jobs);
      ASSERT_EQ(many.size(), one.size());
      for (const auto& [file, bytes] : one) EXPECT_TRUE(many.at(file) == bytes) << file;
    }
  }
}

// A thread's host: the fake's fields and switches, and one run flag for every thread that
// reads clear from the release of a given particle on, as after a Ctrl-C during the one
// before. Threads read the flag before each release, one at a time.
class SharedFlagHost : public FakeHost {
 public:
  SharedFlagHost(std::atomic<int>& reads, int stopAt) : m_reads(reads), m_stopAt(stopAt) {}
  bool RunFlag() override { return m_stopAt == 0 || ++m_reads < m_stopAt; }

 private:
  std::atomic<int>& m_reads;
  int m_stopAt;
};

class Recorder : public RunObserver {
 public:
  std::vector<int> particles;
  long steps = 0;
  void ParticleEnded(int i, const ParticleEnd& end) override {
    particles.push_back(i);
    steps += end.steps;
  }
  void RunEnded(double, double, double) override {}
};

// A run of 12 seeded particles on threads, the run flag found clear before particle stopAt
// (0: never); what it wrote.
struct Stopped {
  std::string output, outplot;
  std::vector<int> particles;
  long steps = 0;
};
Stopped RunOnThreads(int threads, int stopAt) {
  TempDir dir;
  std::atomic<int> reads{0};
  FakeHost host;
  host.texts[Field::NumParticle] = "12";
  RecordingViews views;
  std::vector<std::unique_ptr<SharedFlagHost>> hosts;
  std::vector<std::unique_ptr<RecordingViews>> threadViews;
  std::vector<RunThread> parts;
  for (int k = 0; k < threads; ++k) {
    hosts.push_back(std::make_unique<SharedFlagHost>(reads, stopAt));
    threadViews.push_back(std::make_unique<RecordingViews>());
    parts.push_back({hosts.back().get(), threadViews.back().get(), RandomGenerator::ForSeed(5)});
  }
  TrajectoryFiles files(dir.Path());
  Recorder recorder;
  ExecuteOnThreads(host, views, &files, parts, &recorder, {}, {}, {});
  return {dir.Read("Output.plt"), dir.Read("Outplot.plt"), recorder.particles, recorder.steps};
}

TEST(ParallelRunTest, AStopLeavesTheFirstParticlesWithNothingAfterAGap) {
  const Stopped whole = RunOnThreads(2, 0);
  ASSERT_EQ(whole.particles.size(), 12u);
  for (int threads : {2, 3}) {
    SCOPED_TRACE(threads);
    // Particles 1 to 3 were released, on whichever threads, and finish, however their
    // threads are scheduled; nothing is released after them.
    const Stopped stopped = RunOnThreads(threads, 4);
    EXPECT_EQ(stopped.particles, (std::vector<int>{1, 2, 3}));
    // The files are those of the whole run up to particle 3.
    ASSERT_EQ(stopped.output.size(), static_cast<std::size_t>(stopped.steps) * 48);
    EXPECT_TRUE(whole.output.compare(0, stopped.output.size(), stopped.output) == 0);
    EXPECT_EQ(stopped.outplot.size(), stopped.output.size() + 6 * 3);
    EXPECT_TRUE(whole.outplot.compare(0, stopped.outplot.size(), stopped.outplot) == 0);
  }
}

// Particles 4 and 6 fail (a field that stops being a number during them); the run on
// threads ends as the run on one thread: particles 1 to 3, then what 4 wrote before its
// error, which is the error reported.
class FailingHost : public FakeHost {
 public:
  void SetProgressPosition(int i) override {
    m_particle = i;
    m_step = 0;
    texts[Field::Velocity] = "0.5";
  }
  void ProcessEvents() override {
    FakeHost::ProcessEvents();
    ++m_step;
    if (m_particle == 4 && m_step == 20) texts[Field::Velocity] = "four";
    if (m_particle == 6 && m_step == 1) texts[Field::Velocity] = "six";
  }

 private:
  int m_particle = 0, m_step = 0;
};

TEST(ParallelRunTest, AnErrorIsTheFirstFailingParticlesAsOnOneThread) {
  const auto run = [](int threads) {
    TempDir dir;
    FailingHost host;
    host.texts[Field::NumParticle] = "8";
    RecordingViews views;
    TrajectoryFiles files(dir.Path());
    Recorder recorder;
    std::string message;
    std::vector<std::unique_ptr<FailingHost>> hosts;
    std::vector<std::unique_ptr<RecordingViews>> threadViews;
    std::vector<RunThread> parts;
    for (int k = 0; k < threads; ++k) {
      hosts.push_back(std::make_unique<FailingHost>());
      threadViews.push_back(std::make_unique<RecordingViews>());
      parts.push_back({hosts.back().get(), threadViews.back().get(), RandomGenerator::ForSeed(5)});
    }
    try {
      if (threads == 1) {
        RandomGenerator random = RandomGenerator::ForSeed(5);
        Execute(host, views, files, random, &recorder);
      } else {
        ExecuteOnThreads(host, views, &files, parts, &recorder, {}, {}, {});
      }
    } catch (const Error& e) {
      message = e.what();
    }
    return std::vector<std::string>{message, dir.Read("Output.plt"), dir.Read("Outplot.plt"),
                                    std::to_string(recorder.particles.size())};
  };
  const auto one = run(1);
  EXPECT_EQ(one[0], "'four' is not a valid floating point value");
  EXPECT_EQ(one[3], "3");
  for (int threads : {2, 3}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(run(threads), one);
  }
}

}  // namespace
}  // namespace velmora
