// velmora-study in-process: the table's columns, the grid's order and seeds, and that any
// row re-runs alone with velmora-batch to the same fates.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "batch/BatchOptions.h"
#include "batch/RunBatch.h"
#include "model/RandomGenerator.h"
#include "study/RunStudy.h"
#include "study/Study.h"
#include "study/StudyOptions.h"
#include "study/StudyTable.h"
#include "support/TerminalStderr.h"
#include "text/ForceList.h"

namespace velmora {
namespace {

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) cells.push_back(std::exchange(cell, {}));
    else cell += c;
  }
  cells.push_back(cell);
  return cells;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The figures script reads the table by this header: its own test fixtures carry it.
TEST(StudyTable, HeaderIsTheFiguresScriptsOne) {
  const std::vector<std::string> fixture = Lines(VELMORA_SOURCE_DIR "/tests/study/diameter_sweep.csv");
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(fixture[0] + '\n', StudyHeader());
}

// The 95 % Wilson score interval from its textbook formula, in extended precision.
struct Bounds {
  long double low, high;
};
Bounds TextbookWilson(long k, long n) {
  const long double z = 1.959963984540054L, p = static_cast<long double>(k) / n;
  const long double scale = 1 + z * z / n;
  const long double centre = (p + z * z / (2 * n)) / scale;
  const long double half = z / scale * std::sqrt(p * (1 - p) / n + z * z / (4.0L * n * n));
  return {centre - half, centre + half};
}

// An end of the interval at 0 or 1 must be exactly that: a reader subtracts the fraction
// from it. Elsewhere the table's shortest decimal carries the double's 17 digits.
void ExpectWilsonBound(long k, long n, long double expected, double bound, bool atEnd,
                       const char* which) {
  if (atEnd)
    EXPECT_EQ(k == 0 ? 0.0 : 1.0, bound) << which << " of " << k << " in " << n;
  else
    EXPECT_NEAR(static_cast<double>(expected), bound, 1e-14 * std::abs(expected))
        << which << " of " << k << " in " << n;
}

void ExpectWilson(long k, long n, double low, double high) {
  const Bounds textbook = TextbookWilson(k, n);
  ExpectWilsonBound(k, n, textbook.low, low, k == 0, "low");
  ExpectWilsonBound(k, n, textbook.high, high, k == n, "high");
}

TEST(StudyTable, WilsonIntervals) {
  struct Case {
    long k, n;
    double low, high;
  };
  // Closed forms: k = 0 gives [0, z²/(n + z²)] and k = n its mirror image.
  const Case cases[] = {{0, 200, 0, 0.018845326377266575},
                        {36, 100, 0.2727122040140433, 0.4576459754839126},
                        {200, 200, 1 - 0.018845326377266575, 1},
                        {1, 1, 0.20654931437723745, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.n));
    const Interval interval = WilsonInterval(c.k, c.n);
    ExpectWilsonBound(c.k, c.n, c.low, interval.low, c.k == 0, "low");
    ExpectWilsonBound(c.k, c.n, c.high, interval.high, c.k == c.n, "high");
  }
  // Rounding leaves the ends a hair inside [0, 1] for many n (1e-19 above 0 for some, 1 -
  // 1e-16 for others); a figure then draws a bar that reaches below the fraction.
  std::vector<long> lowAboveZero, highBelowOne;
  for (long n = 1; n <= 1000; ++n) {
    if (WilsonInterval(0, n).low != 0.0) lowAboveZero.push_back(n);
    if (WilsonInterval(n, n).high != 1.0) highBelowOne.push_back(n);
    const Interval none = WilsonInterval(0, n), all = WilsonInterval(n, n);
    ExpectWilsonBound(0, n, TextbookWilson(0, n).high, none.high, false, "high");
    ExpectWilsonBound(n, n, TextbookWilson(n, n).low, all.low, false, "low");
    ExpectWilson(n / 3, n, WilsonInterval(n / 3, n).low, WilsonInterval(n / 3, n).high);
  }
  EXPECT_EQ(std::vector<long>{}, lowAboveZero) << "n where 0 of n has a low bound above 0";
  EXPECT_EQ(std::vector<long>{}, highBelowOne) << "n where n of n has a high bound below 1";
}

// Every row's bounds hold its fraction, count/n as the table writes it, inside [0, 1]:
// a reader draws the bar from fraction - low to high - fraction. Single particles, none and
// all of them, and totals where the half-width is a few ulps of the centre.
TEST(StudyTable, WilsonIntervalHoldsTheFraction) {
  std::vector<std::pair<long, long>> cases;
  for (long n = 1; n <= 64; ++n)
    for (long k = 0; k <= n; ++k) cases.emplace_back(k, n);
  for (long n : {999L, 1000L, 4096L, 100003L, 1000000000L, 999999999999L, 1L << 40})
    for (long k : {0L, 1L, 2L, n / 3, n / 2, n - 2, n - 1, n}) cases.emplace_back(k, n);
  std::vector<std::string> out;
  for (const auto& [k, n] : cases) {
    const Interval interval = WilsonInterval(k, n);
    const double fraction = static_cast<double>(k) / n;
    if (!(0.0 <= interval.low && interval.low <= fraction && fraction <= interval.high &&
          interval.high <= 1.0)) {
      std::ostringstream text;
      text.precision(17);
      text << k << " of " << n << ": [" << interval.low << ", " << interval.high << "]";
      out.push_back(text.str());
    }
  }
  EXPECT_EQ(std::vector<std::string>{}, out) << "intervals that do not hold the fraction";
}

// The slip correction from its closed form, not the model's function.
double ClosedFormCc(double diameterMicrons) {
  const double lambda = 0.066;  // µm
  if (diameterMicrons >= 10) return 1;
  if (diameterMicrons > 0.1) return 1 + 2.52 * lambda / diameterMicrons;
  return 1 + lambda / diameterMicrons *
                 (2.34 + 1.05 * std::exp(-0.39 * diameterMicrons / lambda));
}

// Stokes–Einstein with slip correction from the physical constants: kT of air at 293 K
// (the model holds 2kT = 8.0868e-21 J) and air's viscosity 1.81e-5 Pa·s.
double StokesEinstein(double diameterMicrons) {
  const double kT = 8.0868e-21 / 2, mu = 3.258e-4 / 18, d = diameterMicrons * 1e-6;
  return kT * ClosedFormCc(diameterMicrons) / (3 * M_PI * mu * d);
}

TEST(StudyTable, DiffusionTheoryIsStokesEinstein) {
  // One diameter per range of Cc and both sides of its 10 µm limit.
  for (double diameter : {0.01, 0.05, 0.3, 1.0, 9.99, 10.0, 20.0}) {
    SCOPED_TRACE(std::to_string(diameter) + " µm");
    const double expected = StokesEinstein(diameter);
    EXPECT_NEAR(expected, DiffusionTheory(diameter), 1e-12 * expected);
  }
  // 1 µm: 1.38e-23 J/K × 293 K × 1.16632 / (3π × 1.81e-5 Pa·s × 1e-6 m).
  EXPECT_NEAR(2.7644881165886068e-11, DiffusionTheory(1.0), 1e-22);
}

// A flag that earlier work left up, in the x87 unit or in SSE, is not the theory's error:
// the middle range of Cc reads the x87 flags, the lowest range SSE's too.
TEST(StudyTable, DiffusionTheoryIgnoresFlagsLeftUp) {
  for (int flags : {FE_OVERFLOW, FE_DIVBYZERO, FE_INVALID}) {
    for (double diameter : {0.05, 1.0}) {
      SCOPED_TRACE(std::to_string(flags) + " before " + std::to_string(diameter) + " µm");
      const double clean = DiffusionTheory(diameter);
      std::feraiseexcept(flags);
      double value = 0;
      EXPECT_NO_THROW(value = DiffusionTheory(diameter));
      EXPECT_EQ(clean, value);
      std::feclearexcept(FE_ALL_EXCEPT);
    }
  }
  // An error of its own still shows: a zero diameter divides by zero in Cc.
  std::feraiseexcept(FE_OVERFLOW);
  try {
    DiffusionTheory(0);
    ADD_FAILURE() << "no error for a zero diameter";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Floating point division by zero", e.what());
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

// The cells of one table line by the header's names.
class TableLine {
 public:
  // Either may end in its line end.
  TableLine(const std::string& header, const std::string& line)
      : m_header(Cells(Chomp(header))), m_cells(Cells(Chomp(line))) {
    EXPECT_EQ(m_header.size(), m_cells.size()) << line;
  }
  const std::string& operator[](const std::string& name) const {
    const auto at = std::find(m_header.begin(), m_header.end(), name);
    if (at == m_header.end() || static_cast<std::size_t>(at - m_header.begin()) >= m_cells.size())
      throw std::runtime_error("no column " + name);
    return m_cells[at - m_header.begin()];
  }
  double Number(const std::string& name) const { return std::stod((*this)[name]); }

 private:
  static std::string Chomp(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::vector<std::string> m_header, m_cells;
};

std::vector<std::string> Texts(const std::vector<FieldInput>& fields) {
  std::vector<std::string> texts;
  for (const FieldInput& field : fields) texts.push_back(field.Text());
  return texts;
}

constexpr const char* kFates[4] = {"lower_plate", "upper_plate", "time_limit", "x_limit"};

// Counts, fractions, Wilson bounds and residence times of a line against the particles'
// fates and end times, each computed here from its definition.
void ExpectFateColumns(const TableLine& line, const std::vector<std::string>& fates,
                       const std::vector<double>& tEnd) {
  const long n = static_cast<long>(fates.size());
  ASSERT_GT(n, 0);
  for (const char* fate : kFates) {
    SCOPED_TRACE(fate);
    const long k = std::count(fates.begin(), fates.end(), fate);
    EXPECT_EQ(std::to_string(k), line[fate]);
    EXPECT_EQ(static_cast<double>(k) / n, line.Number(std::string(fate) + "_fraction"));
    ExpectWilson(k, n, line.Number(std::string(fate) + "_low"),
                 line.Number(std::string(fate) + "_high"));
  }
  EXPECT_DOUBLE_EQ(std::accumulate(tEnd.begin(), tEnd.end(), 0.0) / n,
                   line.Number("residence_mean"));
  std::vector<double> sorted = tEnd;
  std::sort(sorted.begin(), sorted.end());
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  EXPECT_DOUBLE_EQ(median, line.Number("residence_median"));
}

// Hand-fed fates whose counts and times are known: an odd and an even count (the median's
// two cases), end times out of order, fates with none and with every particle.
TEST(StudyTable, RowColumnsFromTheFates) {
  struct Case {
    std::vector<std::string> fates;
    std::vector<double> tEnd;
    double mean, median;
  };
  const Case cases[] = {
      {{"lower_plate", "time_limit", "lower_plate", "time_limit", "time_limit"},
       {9e-4, 1e-4, 3e-4, 2e-4, 4e-4}, 3.8e-4, 3e-4},
      {{"x_limit", "upper_plate", "x_limit", "x_limit"}, {4e-4, 1e-4, 8e-4, 2e-4}, 3.75e-4, 3e-4},
      {{"upper_plate", "upper_plate", "upper_plate"}, {2, 1, 6}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fates.size());
    StudyRow row;
    row.forces = "drag,brownian";
    row.particles = static_cast<long>(c.fates.size());
    for (const std::string& fate : c.fates)
      ++row.fates.counts[std::find(std::begin(kFates), std::end(kFates), fate) - kFates];
    row.fates.tEnd = c.tEnd;
    const TableLine line(StudyHeader(), FormatStudyRow(row));
    ExpectFateColumns(line, c.fates, c.tEnd);
    // The definitions on these numbers, as a reader works them out by hand.
    EXPECT_DOUBLE_EQ(c.mean, line.Number("residence_mean"));
    EXPECT_DOUBLE_EQ(c.median, line.Number("residence_median"));
    EXPECT_EQ("drag,brownian", line["forces"]);
  }
}

// The five diffusion cells: filled only where diffusion applies, the measured four only
// where the run measured them, each in its own column.
TEST(StudyTable, DiffusionCells) {
  StudyRow row;
  row.fates = {{1, 0, 0, 0}, {1e-3}};
  row.diffusion = MeasuredDiffusion{1.5e-9, 2e-11, 1.25e-9, 3e-11};
  row.diffusionTheory = 1.375e-9;
  const auto cells = [&] {
    const TableLine line(StudyHeader(), FormatStudyRow(row));
    std::vector<std::string> five;
    for (const char* name :
         {"diffusion_x", "diffusion_x_se", "diffusion_y", "diffusion_y_se", "diffusion_theory"})
      five.push_back(line[name]);
    return five;
  };
  row.diffusionApplies = true;
  EXPECT_EQ((std::vector<std::string>{"1.5e-09", "2e-11", "1.25e-09", "3e-11", "1.375e-09"}),
            cells());
  row.diffusion.reset();  // too few steps to measure
  EXPECT_EQ((std::vector<std::string>{"", "", "", "", "1.375e-09"}), cells());
  row.diffusion = MeasuredDiffusion{1.5e-9, 2e-11, 1.25e-9, 3e-11};
  row.diffusionApplies = false;
  EXPECT_EQ((std::vector<std::string>{"", "", "", "", ""}), cells());
}

TEST(StudyOptions, VaryListsAndTheirSeparator) {
  StudyOptions options;
  std::string error;
  ASSERT_TRUE(ParseStudyOptions({"--vary", "diameter=0,5;1", "--vary", "velocity=0;2,5"}, ',',
                                options, error))
      << error;
  ASSERT_EQ(2u, options.study.axes.size());
  EXPECT_EQ((std::vector<std::string>{"0,5", "1"}), Texts(options.study.axes[0].values));
  EXPECT_EQ((std::vector<std::string>{"0", "2,5"}), Texts(options.study.axes[1].values));

  const std::vector<std::vector<std::string>> bad = {
      {"--vary", "mass=1,2"},        {"--vary", "diameter="},
      {"--vary", "diameter=1,,2"},   {"--vary", "diameter=1", "--vary", "diameter=2"},
      {"--particles", "10"},         {"--vary", "diameter=1", "--engine", "slow"},
      {"--vary", "diameter=1", "--seed", "-1"}, {"--vary", "diameter=1", "--seed"},
      {"--vary", "diameter=1", "--seed", "7x"},  {"--vary", "diameter=1", "--out"},
      {"--vary", "diameter=1", "--jobs", "-1"},  {"--vary", "diameter=1", "--jobs", "1025"},
      {"--vary", "diameter=1", "--forces", "drag,foo"}, {"--vary", "diameter=1", "--forces", ""}};
  for (const auto& args : bad) {
    StudyOptions o;
    SCOPED_TRACE(args[args.size() - 1]);
    EXPECT_FALSE(ParseStudyOptions(args, '.', o, error));
  }

  // --help needs nothing else; the others land where the runs read them.
  StudyOptions help;
  EXPECT_TRUE(ParseStudyOptions({"--help"}, '.', help, error)) << error;
  EXPECT_TRUE(help.help);
  StudyOptions full;
  ASSERT_TRUE(ParseStudyOptions({"--vary", "density=1,2", "--diameter", "0.5", "--seed",
                                 "18446744073709551615", "--out", "d", "--jobs", "3",
                                 "--engine", "exact", "--forces", "drag"},
                                '.', full, error))
      << error;
  EXPECT_EQ("0.5", full.study.run.diameter.Text());
  EXPECT_TRUE(full.study.run.diameter.IsText());
  EXPECT_TRUE(full.seeded);
  EXPECT_EQ(18446744073709551615u, full.study.seed);
  EXPECT_EQ("d", full.directory);
  EXPECT_EQ(3, full.study.run.jobs);
  EXPECT_EQ(Engine::Exact, full.study.run.engine);
  EXPECT_EQ("drag", FormatForceList(full.study.run.forces));
  EXPECT_EQ(StudyInput::Density, full.study.axes.at(0).input);

  // What was not typed keeps the defaults, numbers that no locale can fail on.
  for (const FieldInput* field : {&full.study.run.initPosition, &full.study.run.velocity,
                                  &full.study.run.density, &full.study.run.particles})
    EXPECT_FALSE(field->IsText()) << field->Text();
  EXPECT_EQ(Engine::Fast, help.study.run.engine);
  EXPECT_EQ("drag,brownian,gravity", FormatForceList(help.study.run.forces));

  // Force lists in any order give the table's order; none is a list too.
  struct Forces {
    const char* typed;
    const char* column;
  };
  for (const Forces& f : {Forces{"gravity,drag", "drag,gravity"}, Forces{"none", "none"},
                          Forces{"virtualmass,saffman,brownian", "brownian,saffman,virtualmass"}}) {
    StudyOptions o;
    ASSERT_TRUE(ParseStudyOptions({"--vary", "diameter=1", "--forces", f.typed}, '.', o, error))
        << error;
    EXPECT_EQ(f.column, FormatForceList(o.study.run.forces));
  }
}

class StudyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/velmora-study-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    m_dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

// A grid with mixed fates: row order, per-point seeds, and each row's fates re-run alone.
TEST_F(StudyRun, GridRowsReRunAloneWithTheSameFates) {
  std::ostringstream out, err;
  ASSERT_EQ(0, RunStudy({"--vary", "diameter=0.5,1", "--vary", "init-position=0.0001,0.5",
                         "--velocity", "5", "--particles", "12", "--seed", "7", "--jobs", "2",
                         "--engine", "exact", "--out", m_dir},
                        out, err, ""))
      << err.str();
  const std::vector<std::string> lines = Lines(m_dir + "/study.csv");
  ASSERT_EQ(5u, lines.size());
  const std::vector<std::string> header = Cells(lines[0]);
  const auto column = [&](const std::string& name) {
    return std::find(header.begin(), header.end(), name) - header.begin();
  };
  const std::string expected[4][2] = {{"0.5", "1e-04"}, {"0.5", "0.5"}, {"1", "1e-04"}, {"1", "0.5"}};
  for (int g = 1; g <= 4; ++g) {
    SCOPED_TRACE("point " + std::to_string(g));
    const std::vector<std::string> row = Cells(lines[g]);
    ASSERT_EQ(header.size(), row.size());
    EXPECT_EQ(expected[g - 1][0], row[column("diameter")]);
    EXPECT_EQ(expected[g - 1][1], row[column("init_position")]);
    EXPECT_EQ(std::to_string(SplitMix64(7, g)), row[column("seed")]);
    EXPECT_EQ("exact", row[column("engine")]);
    EXPECT_EQ("", row[column("diffusion_theory")]);  // the plate moves

    const std::string fates = m_dir + "/alone.csv";
    std::ostringstream summary, runErr;
    ASSERT_EQ(0, RunBatch({"--no-trajectories", "--seed", row[column("seed")], "--particles",
                           row[column("particles")], "--velocity", row[column("velocity")],
                           "--diameter", row[column("diameter")], "--init-position",
                           row[column("init_position")], "--density", row[column("density")],
                           "--forces", row[column("forces")], "--fates", fates},
                          summary, runErr))
        << runErr.str();
    // The fates file read here, by its header: particle,fate,steps,t_end,...
    const std::vector<std::string> fatesLines = Lines(fates);
    ASSERT_FALSE(fatesLines.empty());
    std::vector<std::string> fateNames;
    std::vector<double> tEnd;
    for (std::size_t k = 1; k < fatesLines.size(); ++k) {
      const std::vector<std::string> cells = Cells(fatesLines[k]);
      ASSERT_GE(cells.size(), 4u) << fatesLines[k];
      fateNames.push_back(cells[1]);
      tEnd.push_back(std::stod(cells[3]));
    }
    EXPECT_EQ(std::to_string(fateNames.size()), row[column("particles")]);
    ExpectFateColumns(TableLine(lines[0], lines[g]), fateNames, tEnd);
  }
  // The grid mixes fates, or the comparison above would be weak.
  EXPECT_NE(Cells(lines[1])[column("lower_plate")], Cells(lines[2])[column("lower_plate")]);
}

// Each axis sets its own field of every point: its column reads the axis' values (none of
// them a default) and no other input's column reads them.
TEST_F(StudyRun, EachAxisSetsItsOwnField) {
  const struct Case {
    const char* column;
    const char* vary;
    const char* values[2];
  } cases[] = {
      {"init_position", "init-position=0.25,0.75", {"0.25", "0.75"}},
      {"velocity", "velocity=3,7", {"3", "7"}},
      {"diameter", "diameter=0.3,0.7", {"0.3", "0.7"}},
      {"density", "density=1500,2500", {"1500", "2500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vary);
    const std::string folder = m_dir + "/" + c.column;
    std::ostringstream out, err;
    ASSERT_EQ(0, RunStudy({"--vary", c.vary, "--particles", "1", "--engine", "exact", "--out",
                           folder},
                          out, err, ""))
        << err.str();
    const std::vector<std::string> lines = Lines(folder + "/study.csv");
    ASSERT_EQ(3u, lines.size());
    for (int g = 1; g <= 2; ++g) {
      const TableLine row(lines[0], lines[g]);
      EXPECT_EQ(c.values[g - 1], row[c.column]);
      for (const Case& other : cases)
        if (&other != &c) EXPECT_NE(c.values[g - 1], row[other.column]) << other.column;
    }
  }
}

TEST_F(StudyRun, DiffusionTheoryWhereBrownianAndThePlateAtRest) {
  std::ostringstream out, err;
  ASSERT_EQ(0, RunStudy({"--vary", "diameter=0.05", "--velocity", "0", "--forces", "drag,brownian",
                         "--particles", "2", "--seed", "1", "--engine", "exact", "--out", m_dir},
                        out, err, ""))
      << err.str();
  const std::vector<std::string> lines = Lines(m_dir + "/study.csv");
  ASSERT_EQ(2u, lines.size());
  const std::vector<std::string> row = Cells(lines[1]);
  ASSERT_NE("", row.back()) << "no theory with Brownian motion and the plate at rest";
  EXPECT_NEAR(StokesEinstein(0.05), std::stod(row.back()), 1e-12 * StokesEinstein(0.05));
}

// The theory column is Brownian motion's alone: filled with the forces that include it
// (the window's default forces do), empty without it, whatever the plate does. Heavy
// particles released near the lower plate settle in a few steps.
TEST_F(StudyRun, DiffusionTheoryOnlyWithBrownianMotion) {
  struct Case {
    std::vector<std::string> forces;
    bool theory;
  };
  const Case cases[] = {{{"--forces", "drag,gravity"}, false},
                        {{"--forces", "drag,brownian,gravity"}, true},
                        {{}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forces.empty() ? "default forces" : c.forces[1]);
    std::vector<std::string> args = {"--vary", "diameter=0.5,1", "--velocity", "0",
                                     "--init-position", "0.0001", "--density", "1e6",
                                     "--particles", "2", "--seed", "5", "--engine", "exact",
                                     "--out", m_dir};
    args.insert(args.end(), c.forces.begin(), c.forces.end());
    std::ostringstream out, err;
    ASSERT_EQ(0, RunStudy(args, out, err, "")) << err.str();
    const std::vector<std::string> lines = Lines(m_dir + "/study.csv");
    ASSERT_EQ(3u, lines.size());
    for (int g = 1; g <= 2; ++g) {
      const TableLine line(lines[0], lines[g]);
      SCOPED_TRACE(line["diameter"] + " µm");
      if (!c.theory) {
        EXPECT_EQ("", line["diffusion_theory"]);
        EXPECT_EQ("", line["diffusion_x"]);
        EXPECT_EQ("", line["diffusion_y"]);
        continue;
      }
      ASSERT_NE("", line["diffusion_theory"]);
      // The row's own diameter, not the study's fixed one.
      const double expected = StokesEinstein(g == 1 ? 0.5 : 1.0);
      EXPECT_NEAR(expected, line.Number("diffusion_theory"), 1e-12 * expected);
    }
  }
}

// The figures program gets the table, the folder and the study's seed (the clock's, as
// printed, where none was given), and its failure is the study's.
TEST_F(StudyRun, FiguresProgramGetsTheStudySeed) {
  const std::string script = m_dir + "/plot";
  {
    std::ofstream file(script);
    file << "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$0.args\"\nexit ${PLOT_STATUS:-0}\n";
  }
  ASSERT_EQ(0, chmod(script.c_str(), 0755));
  const std::vector<std::string> args = {"--vary", "velocity=3,5", "--particles", "2",
                                         "--engine", "exact", "--out", m_dir};
  std::ostringstream out, err;
  ASSERT_EQ(0, RunStudy(args, out, err, script)) << err.str();
  std::istringstream printed(out.str());
  std::string word, tableWord, tablePath;
  std::uint64_t seed = 0;
  ASSERT_TRUE(printed >> word >> seed >> tableWord >> tablePath) << out.str();
  EXPECT_EQ("seed", word);
  EXPECT_EQ(m_dir + "/study.csv", tablePath);
  EXPECT_EQ((std::vector<std::string>{"--out", m_dir, "--seed", std::to_string(seed), tablePath}),
            Lines(script + ".args"));
  const std::vector<std::string> lines = Lines(tablePath);
  ASSERT_EQ(3u, lines.size());
  for (int g = 1; g <= 2; ++g)
    EXPECT_EQ(std::to_string(SplitMix64(seed, g)), TableLine(lines[0], lines[g])["seed"]);

  ASSERT_EQ(0, setenv("PLOT_STATUS", "3", 1));
  std::ostringstream out2, err2;
  const int status = RunStudy(args, out2, err2, script);
  unsetenv("PLOT_STATUS");
  EXPECT_EQ(1, status);
  EXPECT_EQ("velmora-study: the figures were not drawn (" + script + " ended with status 3)\n",
            err2.str());
}

// VELMORA_SIMD is read by a fast study too: a target this processor lacks is refused like a
// bad command line, before any point runs or the folder is made; the exact engine needs none.
TEST_F(StudyRun, ASimdTargetThatIsNotThereIsABadCommandLine) {
  setenv("VELMORA_SIMD", "bogus", 1);
  const std::string folder = m_dir + "/made";
  std::ostringstream out, err, exactOut, exactErr;
  const int status = RunStudy({"--vary", "diameter=0.5", "--particles", "2", "--seed", "1",
                               "--out", folder}, out, err, "");
  const int exact = RunStudy({"--vary", "diameter=0.5", "--particles", "2", "--seed", "1",
                              "--engine", "exact", "--velocity", "5", "--init-position",
                              "0.0001", "--out", m_dir}, exactOut, exactErr, "");
  unsetenv("VELMORA_SIMD");
  EXPECT_EQ(2, status);
  EXPECT_EQ(0u, err.str().rfind("velmora-study: VELMORA_SIMD: unknown target 'bogus' (", 0))
      << err.str();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(0, exact) << exactErr.str();
}

// Rows with few or no windows: every row has the header's number of cells; a point without
// two windows has empty diffusion cells (not "nan"), and one with exactly two has D but empty
// errors, which two windows cannot give. Settings as the runner's diffusion summary test:
// each particle settles after closing one window.
TEST_F(StudyRun, FewWindowsOrNoParticlesLeaveCellsEmpty) {
  struct Case {
    const char* particles;
    bool measured, errors;
  } const cases[] = {{"0", false, false}, {"1", false, false}, {"2", true, false},
                     {"3", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("particles ") + c.particles);
    for (const char* engine : {"exact", "fast"}) {
      SCOPED_TRACE(engine);
      std::ostringstream out, err;
      ASSERT_EQ(0, RunStudy({"--vary", "diameter=10", "--velocity", "0", "--forces",
                             "drag,brownian,gravity", "--init-position", "0.004", "--particles",
                             c.particles, "--seed", "1", "--engine", engine, "--out", m_dir},
                            out, err, ""))
          << err.str();
      const std::vector<std::string> lines = Lines(m_dir + "/study.csv");
      ASSERT_EQ(2u, lines.size());
      const std::vector<std::string> names = Cells(lines[0]);
      const std::vector<std::string> row = Cells(lines[1]);
      ASSERT_EQ(names.size(), row.size()) << lines[1];
      EXPECT_EQ(std::string::npos, lines[1].find("nan")) << lines[1];
      const auto cell = [&](const char* name) {
        return row[std::find(names.begin(), names.end(), name) - names.begin()];
      };
      for (const char* name : {"diffusion_x", "diffusion_y"}) {
        EXPECT_EQ(c.measured, !cell(name).empty()) << name;
        EXPECT_EQ(c.errors, !cell((std::string(name) + "_se").c_str()).empty()) << name;
      }
      EXPECT_NE("", cell("diffusion_theory"));
    }
  }
}

// An axis without values is refused with its own reason, before anything runs.
TEST_F(StudyRun, AnAxisWithoutValuesIsRefusedByName) {
  for (const char* vary : {"diameter=", "diameter"}) {
    SCOPED_TRACE(vary);
    std::ostringstream out, err;
    EXPECT_EQ(2, RunStudy({"--vary", vary, "--out", m_dir + "/new"}, out, err, ""));
    EXPECT_EQ("velmora-study: --vary diameter has no values\n", err.str());
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/new"));
  }
}

// On a terminal the runner and the study draw a progress line whose share is of the whole
// run: the study's first line, on the first of two points, is at most half done, and the
// last one, finished, is whole. Heavy particles released near the lower plate settle in a
// few steps.
TEST_F(StudyRun, TheProgressLineOnATerminalCountsTheWholeRun) {
  struct Case {
    const char* program;
    std::string firstLabel, lastLabel;
  };
  const Case cases[] = {{"velmora-study", "point 1 of 2  ", "point 2 of 2  "},
                        {"velmora-batch", "", ""}};
  const std::vector<std::string> inputs = {"--velocity", "0", "--init-position", "0.0001",
                                           "--density", "1e6", "--particles", "2", "--seed",
                                           "5", "--engine", "exact"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::string> args = inputs;
    const bool study = std::string(c.program) == "velmora-study";
    if (study)
      args.insert(args.end(), {"--vary", "diameter=0.5,1", "--out", m_dir});
    else
      args.insert(args.end(), {"--no-trajectories", "--fates", m_dir + "/fates.csv"});
    velmora::testing::TerminalStderr terminal;
    if (!terminal.Opened()) GTEST_SKIP() << "no pseudo-terminal here";
    std::ostringstream out;
    int status = -1;
    const std::string drawn = terminal.Run(
        [&] { status = study ? RunStudy(args, out, std::cerr, "") : RunBatch(args, out, std::cerr); },
        "elapsed");
    ASSERT_EQ(0, status) << drawn;
    // Each drawing starts with a carriage return.
    std::vector<std::string> lines;
    for (std::size_t at = drawn.find('\r'); at != std::string::npos;) {
      const std::size_t next = drawn.find('\r', at + 1);
      lines.push_back(drawn.substr(at + 1, next == std::string::npos ? next : next - at - 1));
      at = next;
    }
    ASSERT_FALSE(lines.empty()) << drawn;
    const auto share = [](const std::string& line, const std::string& label) {
      EXPECT_EQ(0u, line.rfind(label, 0)) << line;
      return std::stoi(line.substr(label.size()));
    };
    EXPECT_LE(share(lines.front(), c.firstLabel), 50) << lines.front();
    EXPECT_EQ(100, share(lines.back(), c.lastLabel)) << lines.back();
    EXPECT_NE(std::string::npos, lines.back().find("elapsed")) << lines.back();
  }
}

// The runner and the study read a force list with one rule and one message, the option first.
TEST(StudyOptionsTest, ForceListsAreRefusedAsTheRunnerRefusesThem) {
  for (const char* list : {"drag,", "drag,drag", "none,drag", "Drag", ""}) {
    SCOPED_TRACE(list);
    BatchOptions batch;
    std::string batchError;
    EXPECT_FALSE(ParseBatchOptions({"--forces", list}, batch, batchError));
    StudyOptions study;
    std::string studyError;
    EXPECT_FALSE(ParseStudyOptions({"--vary", "diameter=1", "--forces", list}, '.', study,
                                   studyError));
    EXPECT_EQ(batchError, studyError);
    EXPECT_EQ(0u, batchError.rfind("--forces: ", 0)) << batchError;
  }
}

}  // namespace
}  // namespace velmora
