// The exact engine's particles on several threads: every output the same byte for byte for
// any number of threads; a stop leaves particles 1..k with nothing after a gap; an error is
// the first failing particle's, after the particles before it, as on one thread; particle
// numbers up to the largest int run as alone. A run that goes past its particles or waits
// for ever is ended at once and named.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/FakeHost.h"
#include "support/HangWatch.h"
#include "support/TempDir.h"
#include "support/BatchRun.h"
#include "run/ExactRun.h"
#include "output/TrajectoryFiles.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::FakeHost;
using testing::HangWatch;
using testing::Outcome;
using testing::RecordingViews;
using testing::TempDir;

constexpr int kLargestInt = std::numeric_limits<int>::max();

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

// Thrown by the test's observer or progress callback, which the run passes on: a run gone
// wrong ends at once instead of running on past its particles or waiting for ever.
struct RunWentWrong : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A thread's host: the fake's fields and switches, and one run flag for every thread that
// reads clear from the release of a given particle on (0: never), as after a Ctrl-C during
// the one before. Threads read the flag before each release, one at a time. Each read and
// step is a sign of life for the watch.
class SharedFlagHost : public FakeHost {
 public:
  SharedFlagHost(HangWatch& watch, std::atomic<int>& reads, std::atomic<bool>& stopRead,
                 int stopAt)
      : m_watch(watch), m_reads(reads), m_stopRead(stopRead), m_stopAt(stopAt) {}
  bool RunFlag() override {
    m_watch.Tick();
    const bool set = m_stopAt == 0 || ++m_reads < m_stopAt;
    if (!set) m_stopRead = true;
    return set;
  }
  void ProcessEvents() override {
    m_watch.Tick();
    FakeHost::ProcessEvents();
  }

 private:
  HangWatch& m_watch;
  std::atomic<int>& m_reads;
  std::atomic<bool>& m_stopRead;
  int m_stopAt;
};

// The particles a run wrote, in order, each of them one of first to last.
class Recorder : public RunObserver {
 public:
  explicit Recorder(int first = 1, int last = kLargestInt) : m_first(first), m_last(last) {}
  std::vector<int> particles;
  std::vector<ParticleEnd> ends;
  long steps = 0;
  void ParticleEnded(int i, const ParticleEnd& end) override {
    if (i < m_first || i > m_last)
      throw RunWentWrong("particle " + std::to_string(i) + " written, outside " +
                         std::to_string(m_first) + " to " + std::to_string(m_last));
    particles.push_back(i);
    ends.push_back(end);
    steps += end.steps;
  }
  void RunEnded(double, double, double) override {}

 private:
  int m_first, m_last;
};

// What the run reported last: the steps of all threads and the particles done.
struct Reported {
  long steps = -1;
  double particles = -1;
};

// The progress callback of a run that has nothing left to wait for once `over` holds (its
// last particle written, say): it reports once after that write, and once more if a wait
// began before the stop was read, then ends. A run that keeps waiting fails as `fault`.
ParallelProgress EndsOnceOver(std::function<bool()> over, const std::string& fault,
                              Reported& last) {
  auto calls = std::make_shared<int>(0);
  return [=, &last](long steps, double particles) {
    last = {steps, particles};
    if (over() && ++*calls > 3) throw RunWentWrong(fault);
  };
}

// The threads of a run: each with a shared-flag host, recording views and a generator of
// the same seed.
struct Threads {
  Threads(int count, HangWatch& watch, int stopAt, const std::function<void(FakeHost&)>& setUp) {
    for (int k = 0; k < count; ++k) {
      hosts.push_back(std::make_unique<SharedFlagHost>(watch, reads, stopRead, stopAt));
      setUp(*hosts.back());
      views.push_back(std::make_unique<RecordingViews>());
      parts.push_back({hosts.back().get(), views.back().get(), RandomGenerator::ForSeed(5)});
    }
  }
  std::atomic<int> reads{0};
  std::atomic<bool> stopRead{false};
  std::vector<std::unique_ptr<SharedFlagHost>> hosts;
  std::vector<std::unique_ptr<RecordingViews>> views;
  std::vector<RunThread> parts;
};

// A run of 12 seeded particles on threads, the run flag found clear before particle stopAt
// (0: never); what it wrote.
struct Stopped {
  std::string output, outplot;
  std::vector<int> particles;
  long steps = 0;
  Reported reported;
};
Stopped RunOnThreads(int threads, int stopAt) {
  TempDir dir;
  const std::string fault = stopAt ? "the threaded run did not end after the stop request"
                                   : "the threaded run did not end after its last particle";
  HangWatch watch(fault);
  FakeHost host;
  host.texts[Field::NumParticle] = "12";
  RecordingViews views;
  Threads parts(threads, watch, stopAt, [](FakeHost&) {});
  TrajectoryFiles files(dir.Path());
  // Particles past the run's 12 fail at once: a run not cut to its particles would go on.
  Recorder recorder(1, 12);
  const auto over = [&] {
    return stopAt ? parts.stopRead && recorder.particles.size() == std::size_t(stopAt - 1)
                  : recorder.particles.size() == 12;
  };
  Reported reported;
  try {
    watch.Run([&] {
      ExecuteOnThreads(host, views, &files, parts.parts, &recorder, {},
                       EndsOnceOver(over, fault, reported), {});
    });
  } catch (const RunWentWrong& e) {
    ADD_FAILURE() << e.what();
  }
  return {dir.Read("Output.plt"), dir.Read("Outplot.plt"), recorder.particles, recorder.steps,
          reported};
}

TEST(ParallelRunTest, AStopLeavesTheFirstParticlesWithNothingAfterAGap) {
  const Stopped whole = RunOnThreads(2, 0);
  ASSERT_EQ(whole.particles.size(), 12u);
  // The progress ends at every step and particle of the run.
  EXPECT_EQ(whole.reported.steps, whole.steps);
  EXPECT_EQ(whole.reported.particles, 12);
  for (int threads : {2, 3}) {
    SCOPED_TRACE(threads);
    // Particles 1 to 3 were released, on whichever threads, and finish, however their
    // threads are scheduled; nothing is released after them.
    const Stopped stopped = RunOnThreads(threads, 4);
    if (HasFailure()) return;  // a run gone wrong: once is enough
    EXPECT_EQ(stopped.particles, (std::vector<int>{1, 2, 3}));
    // The files are those of the whole run up to particle 3.
    ASSERT_EQ(stopped.output.size(), static_cast<std::size_t>(stopped.steps) * 48);
    EXPECT_TRUE(whole.output.compare(0, stopped.output.size(), stopped.output) == 0);
    EXPECT_EQ(stopped.outplot.size(), stopped.output.size() + 6 * 3);
    EXPECT_TRUE(whole.outplot.compare(0, stopped.outplot.size(), stopped.outplot) == 0);
  }
}

bool SameEnd(const ParticleEnd& a, const ParticleEnd& b) {
  const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return a.fate == b.fate && a.steps == b.steps && same(a.t, b.t) && same(a.x, b.x) &&
         same(a.y, b.y) && same(a.yMax, b.yMax) && same(a.yMin, b.yMin);
}

// The particle field takes up to the largest int: a range that ends there ends, on threads
// as on one, with each particle as when it runs alone. From 2147483520 on, the 64 particles
// per thread that may run ahead of the next one written reach past the largest int.
TEST(ParallelRunTest, ParticlesUpToTheLargestIntRunAsAlone) {
  // Brownian noise keyed by the particle, to the x limit in 93 steps.
  const auto setUp = [](FakeHost& host) {
    host.texts[Field::NumParticle] = std::to_string(kLargestInt);
    host.OnlyForces({Force::Drag, Force::Brownian});
  };
  const ParticleRange ranges[] = {{kLargestInt - 1, kLargestInt}, {kLargestInt - 127, kLargestInt}};
  for (const ParticleRange range : ranges) {
    SCOPED_TRACE(range.first);
    // Each particle alone, on one thread.
    std::vector<ParticleEnd> alone;
    for (int i = range.first;; ++i) {
      FakeHost host;
      setUp(host);
      RecordingViews views;
      NoTrajectories none;
      RandomGenerator random = RandomGenerator::ForSeed(5);
      Recorder recorder(i, i);
      try {
        Execute(host, views, none, random, &recorder, {i, i});
      } catch (const RunWentWrong& e) {
        FAIL() << e.what();
      }
      ASSERT_EQ(recorder.ends.size(), 1u) << "particle " << i;
      alone.push_back(recorder.ends[0]);
      if (i == range.last) break;
    }
    EXPECT_FALSE(SameEnd(alone.front(), alone.back()));  // the noise tells them apart

    for (int threads : {2, 3}) {
      SCOPED_TRACE(threads);
      const std::string fault = "the threaded run did not end after its last particle";
      HangWatch watch(fault);
      FakeHost host;
      setUp(host);
      RecordingViews views;
      Threads parts(threads, watch, 0, setUp);
      Recorder recorder(range.first, range.last);
      const auto over = [&] { return recorder.particles.size() == alone.size(); };
      Reported reported;
      try {
        watch.Run([&] {
          ExecuteOnThreads(host, views, nullptr, parts.parts, &recorder, range,
                           EndsOnceOver(over, fault, reported), {});
        });
      } catch (const RunWentWrong& e) {
        FAIL() << e.what();
      }
      ASSERT_EQ(recorder.ends.size(), alone.size());
      for (std::size_t k = 0; k < alone.size(); ++k) {
        EXPECT_EQ(recorder.particles[k], range.first + static_cast<int>(k));
        EXPECT_TRUE(SameEnd(recorder.ends[k], alone[k])) << "particle " << recorder.particles[k];
      }
    }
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
