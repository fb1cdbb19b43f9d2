// The runner on the fast engine: the exact run's set-up, errors and rows wherever no noise
// decides them; every output the same for any --jobs and --range split; a clock seed that
// repeats the run; the band and gap pictures of the first 100 particles; the diffusion
// lines where the summary has them; and the SIMD targets that agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "support/ExtremeInputs.h"
#include "support/TempDir.h"
#include "support/PngDecode.h"
#include "support/BatchRun.h"
#include "batch/BatchOptions.h"
#include "run/Ensemble.h"
#include "run/FatesTable.h"
#include "run/HeadlessViews.h"
#include "run/OutputFile.h"
#include "run/OutputPaths.h"
#include "run/ProgressLine.h"
#include "model/FastEngine.h"
#include "output/PlotViews.h"
#include "output/PngWriter.h"
#include "text/ForceList.h"

namespace velmora {
namespace {

using testing::Batch;
using testing::Outcome;
using testing::SummaryValue;
using testing::TempDir;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<std::string> Fast(const std::vector<std::string>& args) {
  return With({"--engine", "fast", "--no-trajectories"}, args);
}

// What a run leaves: its status, summary and error text, and its fates file.
struct Result {
  int status;
  std::string out, err, fates;
};

Result RunWithFates(const std::vector<std::string>& args) {
  TempDir dir;
  const Outcome o = Batch(With(args, {"--fates", "fates.csv", "--out", dir.Path()}));
  return {o.status, o.out, o.err, dir.Read("fates.csv")};
}

// The summary less the fast engine's seed line.
std::string WithoutSeed(const std::string& summary) {
  const std::size_t at = summary.find("\nseed ");
  return at == std::string::npos ? summary : summary.substr(0, at + 1);
}

// The --forces list of a bit set (bit f for Force f).
std::string ForceList(unsigned forces) {
  ForceSet set;
  for (const ForceRow& row : kForceRows)
    set.Set(row.force, (forces >> static_cast<int>(row.force)) & 1);
  return FormatForceList(set);
}

// Released a micrometre above the lower plate into a fast shear: particles deposit, run
// out of time and reach the x limit.
const std::vector<std::string> kMixedInputs = {"--init-position", "0.0001", "--velocity", "5",
                                               "--diameter", "0.5"};
const std::vector<std::string> kMixed = With(kMixedInputs, {"--seed", "20240611"});

// The exact engine's extreme inputs, and fields that are no numbers, met at the points of
// the exact run's set-up and first step: the same status and message; where no particle
// takes a step, the same rows and summary.
TEST(FastBatchTest, SetUpEndsAndFailsAsOnTheExactEngine) {
  using testing::kInitial;
  std::vector<testing::ExtremeCase> cases(std::begin(testing::kExtremeCases),
                                          std::end(testing::kExtremeCases));
  const testing::ExtremeCase fields[] = {
      {"x", "0.5", "0", "1000", "1", kInitial, "", testing::kNoFiles},  // the time step first
      {"x", "0.5", "1.0", "1000", "1", kInitial, "", testing::kNoFiles},
      {"0.5", "0.5", "1.0", "p", "1", kInitial, "", testing::kNoFiles},
      {"0.5", "0.5", "d", "1000", "-1", kInitial, "", testing::kNoFiles},  // the count first
      {"0.5", "v", "1.0", "1000", "2", kInitial, "", 0},      // read at the first step
      {"0", "v", "1.0", "1000", "2", kInitial, "", 0},        // never read: no step
      {"0.5", "v", "1.0", "1000", "0", kInitial, "", 0},      // no particle
      {"0.5", "v", "1.0", "1000", "2", testing::kGravity, "", testing::kSomeLines},  // no drag
  };
  cases.insert(cases.end(), std::begin(fields), std::end(fields));
  for (const testing::ExtremeCase& c : cases) {
    const std::vector<std::string> args = {
        "--init-position", c.ratio, "--velocity", c.velocity, "--diameter", c.diameter,
        "--density", c.density, "--particles", c.count, "--forces", ForceList(c.forces),
        "--seed", "1"};
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result exact = RunWithFates(With(args, {"--no-trajectories"}));
    const Result fast = RunWithFates(Fast(args));
    EXPECT_EQ(fast.status, exact.status);
    EXPECT_EQ(fast.err, exact.err);
    if (c.lines == 0 || c.lines == testing::kNoFiles) {
      EXPECT_EQ(fast.fates, exact.fates);
      EXPECT_EQ(WithoutSeed(fast.out), exact.out);
    }
  }
}

// The fields of a fates file's last row.
std::vector<std::string> LastRow(const std::string& fates) {
  std::vector<std::string> fields;
  std::istringstream row(fates.substr(fates.rfind('\n', fates.size() - 2) + 1));
  for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
  return fields;
}

// The fast engine multiplies by per-run factors where the exact engine divides in 80-bit
// arithmetic: 1/tau, U/0.01, the Saffman factor and k/dt. Each case puts one of them beyond
// the double range; where the exact engine's accelerations stay finite, both run it, to the
// same end. A tau of 1e-309 s (the first case) or a time step of 1e-314 s (the third) moves
// nothing, so those run to the time limit. k/dt = 2^2137 (the fifth) overflows with any
// velocity change, here the second step's; U/0.01 = 2^2066 (the sixth: the field holds the
// plate velocity in extended precision) does not at a height of 1e-322 m. The last fails in
// the drag term, the first of five, before the Saffman lift would fail on the negative plate
// velocity.
TEST(FastBatchTest, FactorsBeyondTheDoubleRangeRunOrFailAsOnTheExactEngine) {
  constexpr const char* kOverflow = "Floating point overflow.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;
    const char* row;  // particle,fate,steps; none after an error
  } cases[] = {
      {{"--density", "1e-300", "--forces", "drag,gravity", "--velocity", "0"},
       0, "", "1,time_limit,100000"},
      {{"--velocity", "1e307", "--diameter", "100", "--density", "20000", "--forces", "drag"},
       0, "", "1,x_limit,1"},
      {{"--forces", "virtualmass,gravity", "--velocity", "0", "--diameter", "1e-306"},
       0, "", "1,time_limit,100000"},
      {{"--forces", "saffman", "--velocity", "0.01", "--diameter", "1e-308", "--density",
        "1e300"},
       0, "", "1,upper_plate,1"},
      {{"--forces", "virtualmass,gravity", "--diameter", "1000", "--density", "1e-320"},
       1, kOverflow, nullptr},
      {{"--velocity", "1e620", "--init-position", "1e-320", "--forces", "drag"},
       0, "", "1,x_limit,1"},
      {{"--velocity", "-1e304", "--forces", "drag,brownian,gravity,saffman,virtualmass"},
       1, kOverflow, nullptr},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args = With(c.args, {"--particles", "1", "--seed", "1"});
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result exact = RunWithFates(With(args, {"--no-trajectories"}));
    const Result fast = RunWithFates(Fast(args));
    for (const Result* r : {&exact, &fast}) {
      SCOPED_TRACE(r == &exact ? "exact" : "fast");
      EXPECT_EQ(r->status, c.status);
      EXPECT_EQ(r->err, c.err);
      // The header, and the particle's row.
      ASSERT_EQ(std::count(r->fates.begin(), r->fates.end(), '\n'), c.row ? 2 : 1) << r->fates;
      const std::vector<std::string> last = LastRow(r->fates);
      ASSERT_EQ(last.size(), 8u);
      if (c.row) {
        EXPECT_EQ(last[0] + "," + last[1] + "," + last[2], c.row);
      }
    }
    if (!c.row) continue;
    // The same time, as the fast engine sums it as the exact engine does, and the same
    // positions to rounding.
    const std::vector<std::string> e = LastRow(exact.fates), f = LastRow(fast.fates);
    EXPECT_EQ(f[3], e[3]) << "t_end";
    for (std::size_t k = 4; k < 8; ++k) {
      // strtod, as stod refuses the denormal heights.
      const double expected = std::strtod(e[k].c_str(), nullptr);
      EXPECT_NEAR(std::strtod(f[k].c_str(), nullptr), expected, 1e-12 * std::fabs(expected))
          << "column " << k;
    }
  }
}

TEST(FastBatchTest, EveryOutputIsTheSameForAnyJobsAndRangeSplit) {
  const std::vector<std::string> study = With(kMixed, {"--particles", "200"});
  const Result whole = RunWithFates(Fast(study));
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(SummaryValue(whole.out, "seed"), "20240611");
  for (const char* jobs : {"2", "3", "0"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const Result threads = RunWithFates(Fast(With(study, {"--jobs", jobs})));
    EXPECT_EQ(threads.out, whole.out);
    EXPECT_TRUE(threads.fates == whole.fates);
  }

  // Three parts on different numbers of threads, joined: the whole run's file and summary.
  TempDir dir;
  const struct {
    const char* range;
    const char* jobs;
  } parts[] = {{"1:70", "2"}, {"71:71", "1"}, {"72:200", "3"}};
  std::vector<std::string> merge = {"--merge-fates", "all.csv", "--engine", "fast",
                                    "--particles", "200", "--out", dir.Path()};
  merge.insert(merge.end(), kMixed.begin(), kMixed.end());
  for (const auto& part : parts) {
    const std::string file = std::string("part") + part.range + ".csv";
    const Outcome o = Batch(Fast(With(study, {"--range", part.range, "--jobs", part.jobs,
                                              "--fates", file, "--out", dir.Path()})));
    ASSERT_EQ(o.status, 0) << o.err;
    merge.push_back(file);
  }
  const Outcome merged = Batch(merge);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);
  EXPECT_TRUE(dir.Read("all.csv") == whole.fates);

  // The diffusion sums too: particles that deposit after windows of every number.
  const std::vector<std::string> still = {"--velocity", "0", "--init-position", "0.0001",
                                          "--diameter", "0.5", "--particles", "300", "--seed", "3"};
  const Result one = RunWithFates(Fast(still));
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("\ndiffusion_x "), std::string::npos) << one.out;
  EXPECT_EQ(RunWithFates(Fast(With(still, {"--jobs", "3"}))).out, one.out);
}

TEST(FastBatchTest, TheSeedTakenFromTheClockRepeatsTheRun) {
  const std::vector<std::string> clock = Fast(With(kMixedInputs, {"--particles", "20"}));
  const Result first = RunWithFates(clock);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string seed = SummaryValue(first.out, "seed");
  const Result again = RunWithFates(With(clock, {"--seed", seed}));
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(again.fates, first.fates);
  EXPECT_NE(SummaryValue(RunWithFates(clock).out, "seed"), seed);
}

std::string Pixels(const TempDir& dir, const std::string& file) {
  const testing::DecodedPng png = testing::DecodePng(dir.Read(file));
  std::ostringstream text;
  text << png.width << "x" << png.height;
  for (std::uint32_t pixel : png.pixels) text << ' ' << pixel;
  return text.str();
}

TEST(FastBatchTest, BandAndGapPicturesAreDrawnFromTheFirstHundredParticles) {
  // Without noise both engines trace one path, to rounding: the same pixels.
  TempDir dir;
  const std::vector<std::string> deterministic = {"--forces", "drag,gravity", "--particles",
                                                  "3", "--out", dir.Path()};
  ASSERT_EQ(Batch(With(deterministic, {"--no-trajectories", "--png", "exact"})).status, 0);
  const Outcome fast = Batch(Fast(With(deterministic, {"--png", "fast"})));
  ASSERT_EQ(fast.status, 0) << fast.err;
  EXPECT_FALSE(dir.Exists("fast-main.png"));
  for (const char* view : {"-band.png", "-gap.png"}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(Pixels(dir, std::string("fast") + view), Pixels(dir, std::string("exact") + view));
  }

  // With noise: particles 1 to 100, however many more run and on however many threads.
  const std::vector<std::string> noisy = {"--seed", "4", "--out", dir.Path()};
  ASSERT_EQ(Batch(Fast(With(noisy, {"--particles", "100", "--png", "hundred"}))).status, 0);
  ASSERT_EQ(Batch(Fast(With(noisy, {"--particles", "130", "--jobs", "2", "--png", "more"}))).status,
            0);
  for (const char* view : {"-band.png", "-gap.png"}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(dir.Read(std::string("more") + view), dir.Read(std::string("hundred") + view));
  }
}

// A terminal for the progress line that keeps the share last drawn and fails the run, by
// an exception that the run passes on, as soon as the line shows more than 100 %: a run
// going on past its last particle fails at once instead of running for hours.
class ShareTerminal : public std::streambuf {
 public:
  int share = -1;

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) Put(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize k = 0; k < n; ++k) Put(s[k]);
    return n;
  }

 private:
  // Each drawing starts with "\r" and the share, right-aligned: "\r 42%".
  void Put(char c) {
    if (c == '\r') {
      m_digits.clear();
      m_reading = true;
    } else if (m_reading && c == '%') {
      m_reading = false;
      share = std::stoi(m_digits);
      if (share > 100)
        throw std::runtime_error("the progress line shows " + m_digits +
                                 " %: the run went on past its last particle");
    } else if (m_reading && c != ' ') {
      m_digits += c;
    }
  }
  std::string m_digits;
  bool m_reading = false;
};

// A run writes the row of each of its particles as the engine ends it, and stops at its
// last particle: N without --range, B with it, on one thread or several; its progress line
// ends at 100 %.
TEST(FastBatchTest, ARunWritesItsParticlesEndsAndStopsAtItsLast) {
  const struct {
    std::vector<std::string> args;
    int first, last;
  } cases[] = {
      {{"--particles", "5"}, 1, 5},
      {{"--particles", "5", "--jobs", "2"}, 1, 5},
      {{"--particles", "9", "--range", "3:7", "--jobs", "2"}, 3, 7},
  };
  FastRunInputs inputs;  // the runner's default fields and forces: Brownian noise
  inputs.seed = 2;
  const FastEngine engine(inputs);
  for (const auto& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + ' ';
    SCOPED_TRACE(name);
    BatchOptions options;
    std::string error;
    ASSERT_TRUE(ParseBatchOptions(Fast(With(c.args, {"--seed", "2"})), options, error)) << error;
    TempDir dir;
    ShareTerminal terminal;
    std::ostream out(&terminal);
    out.exceptions(std::ios::badbit);
    double now = 0;
    ProgressLine line(out, [&now] { return now += 1; });  // every report redraws
    EnsemblePlan plan = EnsemblePlanOf(options);
    plan.fates = dir.File("f.csv");
    EnsembleSinks sinks;
    sinks.progress = [&](const EnsembleProgress& p) {
      line.SetParticles(static_cast<int>(p.particles));
      line.Update(p.steps, p.particlesDone);
    };
    try {
      RunEnsemble(plan, sinks);
      line.Finish();
    } catch (const std::runtime_error& e) {
      FAIL() << e.what();
    }
    EXPECT_EQ(terminal.share, 100);

    const std::vector<ParticleEnd> results = engine.RunRange(c.first, c.last);
    const std::string rows = dir.Read("f.csv");
    ASSERT_EQ(rows.rfind(FatesHeader(), 0), 0u);
    std::size_t at = FatesHeader().size();
    for (const ParticleEnd& r : results) {
      SCOPED_TRACE(r.particle);
      const std::size_t next = rows.find('\n', at) + 1;
      ASSERT_NE(next, 0u);
      ParticleEnd end;
      ASSERT_TRUE(ParseFatesRow(std::string_view(rows).substr(at, next - at), end));
      at = next;
      EXPECT_EQ(end.particle, r.particle);
      EXPECT_EQ(end.fate, r.fate);
      EXPECT_EQ(end.steps, r.steps);
      EXPECT_EQ(end.t, r.t);
      EXPECT_EQ(end.x, r.x);
      EXPECT_EQ(end.y, r.y);
      EXPECT_EQ(end.yMax, r.yMax);
      EXPECT_EQ(end.yMin, r.yMin);
    }
    EXPECT_EQ(at, rows.size());  // no row after the last particle's
  }
}

// A ranged run draws the first 100 particles of its range, however many more it runs: 101
// to 200 of --range 101:250, as the window would draw those particles' steps.
TEST(FastBatchTest, ARangedRunDrawsTheFirstHundredParticlesOfItsRange) {
  TempDir dir;
  const Outcome o = Batch(Fast({"--seed", "4", "--particles", "250", "--range", "101:250",
                                "--jobs", "2", "--png", "ranged", "--out", dir.Path()}));
  ASSERT_EQ(o.status, 0) << o.err;

  FastRunInputs inputs;  // the runner's default fields and forces
  inputs.seed = 4;
  const FastEngine engine(inputs);
  HeadlessViewHost viewHost('.');
  PlotViews views(viewHost);
  const double y0 = engine.ReleaseHeight();
  views.FrameViews();
  views.ShowHeightWindow(y0);
  for (int i = 101; i <= 200; ++i) {
    views.StartTraces(y0);
    double xPrev = 0, yPrev = y0;
    engine.Trace(i, [&](double x, double y) {
      views.DrawStep(xPrev, yPrev, x, y);
      xPrev = x;
      yPrev = y;
    });
  }
  for (const PictureFile& picture : kPictures) {
    if (picture.view == View::Image3) continue;  // no main view on the fast engine
    SCOPED_TRACE(picture.suffix);
    EXPECT_TRUE(dir.Read(std::string("ranged") + picture.suffix) ==
                EncodePng(views.PictureOf(picture.view)));
  }
}

// The diffusion lines are the study's contract: where Brownian motion is on and the plate at
// rest, on either engine, and never after a merge, which has no windows to sum.
TEST(FastBatchTest, DiffusionLinesWhereBrownianMotionMeetsAStillPlate) {
  const struct {
    std::vector<std::string> args;
    bool lines;
  } cases[] = {
      {Fast({"--forces", "drag,brownian", "--velocity", "0"}), true},
      {Fast({"--forces", "brownian,gravity", "--velocity", "0.0"}), true},
      {Fast({"--forces", "drag,brownian", "--velocity", "0.5"}), false},
      {Fast({"--forces", "drag,gravity", "--velocity", "0"}), false},
      {Fast({"--forces", "gravity,brownian", "--velocity", "still"}), false},
      {{"--forces", "drag,brownian", "--velocity", "0", "--no-trajectories"}, true},
      {{"--forces", "drag,brownian,gravity", "--no-trajectories"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = RunWithFates(With(c.args, {"--particles", "2", "--seed", "8"}));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"diffusion_x ", "diffusion_y ", "u_square ", "v_square "})
      EXPECT_EQ(r.out.find(std::string("\n") + name) != std::string::npos, c.lines) << name;
  }

  TempDir dir;
  const std::vector<std::string> still = {"--velocity", "0", "--particles", "2", "--seed", "8",
                                          "--out", dir.Path()};
  const Outcome whole = Batch(Fast(With(still, {"--fates", "f.csv"})));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Outcome merged = Batch(With(still, {"--engine", "fast", "--merge-fates", "m.csv", "f.csv"}));
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::size_t diffusion = whole.out.find("diffusion_x ");
  const std::size_t seed = whole.out.find("seed ");
  ASSERT_NE(diffusion, std::string::npos);
  EXPECT_EQ(merged.out, whole.out.substr(0, diffusion) + whole.out.substr(seed));
}

// Every SIMD target writes the same fates file, byte for byte: the engine never fuses a
// multiplication and an addition, its logarithm, sine and cosine included
// (model/FastEngine.h).
class FastBatchSimdTest : public ::testing::Test {
 protected:
  void TearDown() override { SetSimdTarget(""); }
};

TEST_F(FastBatchSimdTest, EveryTargetWritesTheSameFates) {
  const std::vector<std::string> args = Fast(With(kMixed, {"--particles", "200", "--jobs", "0"}));
  std::string first, firstTarget;
  for (const std::string& target : SimdTargetNames()) {
    SCOPED_TRACE(target);
    SetSimdTarget(target);
    const Result r = RunWithFates(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (firstTarget.empty()) {
      first = r.fates;
      firstTarget = target;
    } else {
      EXPECT_TRUE(r.fates == first) << target << " against " << firstTarget;
    }
  }
}

// VELMORA_SIMD chooses the target as a fast run starts: a choice the processor has runs on
// it, to the fates that target writes when forced directly; an empty value is the unset one;
// an unknown word or a target the processor lacks is refused with status 2 before anything
// is written, naming the choices there are.
class SimdEnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("VELMORA_SIMD");
    SetSimdTarget("");
  }
};

TEST_F(SimdEnvironmentTest, ChoosesTheTargetOrRefusesWithStatusTwo) {
  const std::vector<std::string> args = Fast(With(kMixed, {"--particles", "40"}));
  const std::vector<std::string> targets = SimdTargetNames();
  const std::string best = targets.front();
  const bool hasAvx512 = SimdChoiceProblem("avx512").empty();
  std::string have;
  for (const std::string& c : SimdChoices()) have += (have.empty() ? "" : ", ") + c;
  // Each target's fates, forced directly, before VELMORA_SIMD is ever set.
  std::map<std::string, std::string> forced;
  for (const std::string& target : targets) {
    SetSimdTarget(target);
    forced[target] = RunWithFates(args).fates;
    SetSimdTarget("");
  }
  const struct {
    const char* value;  // nullptr: unset
    const char* target;  // Highway's name of the target it runs on; nullptr: refused
    std::string error;
  } cases[] = {
      {nullptr, best.c_str(), ""},
      {"", best.c_str(), ""},
      {"scalar", "SCALAR", ""},
      {"sse4", "SSE4", ""},
      {"avx2", "AVX2", ""},
      {"bogus", nullptr, "unknown target 'bogus' (this processor has: " + have + ")"},
      {"AVX2", nullptr, "unknown target 'AVX2' (this processor has: " + have + ")"},
      {"avx512", hasAvx512 ? "AVX3" : nullptr,
       hasAvx512 ? "" : "no target 'avx512' on this processor (have: " + have + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string("VELMORA_SIMD=") + c.value : "unset");
    if (c.target && std::find(targets.begin(), targets.end(), c.target) == targets.end())
      continue;  // not on this processor
    const std::string expected = c.target ? forced[c.target] : "";
    if (c.value) setenv("VELMORA_SIMD", c.value, 1);
    else unsetenv("VELMORA_SIMD");
    TempDir dir;
    const Outcome o = Batch(With(args, {"--fates", "fates.csv", "--out", dir.Path()}));
    if (c.target) {
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(SimdTargetName(), c.target);
      EXPECT_TRUE(dir.Read("fates.csv") == expected);
    } else {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.err, "velmora-batch: VELMORA_SIMD: " + c.error + "\n");
      EXPECT_EQ(o.out, "");
      EXPECT_FALSE(std::ifstream(dir.Path() + "/fates.csv").good());
    }
  }
  // Unset again after a choice, the run takes the best target once more.
  setenv("VELMORA_SIMD", "scalar", 1);
  ASSERT_EQ(RunWithFates(args).status, 0);
  ASSERT_EQ(SimdTargetName(), "SCALAR");
  unsetenv("VELMORA_SIMD");
  ASSERT_EQ(RunWithFates(args).status, 0);
  EXPECT_EQ(SimdTargetName(), best);
}

}  // namespace
}  // namespace velmora
