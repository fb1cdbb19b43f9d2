/*
 * Merges fates files by reading each input whole into memory and checking its header and every
 * row, recording each row as a byte range within its input's kept text. The rows are then
 * stable-sorted by particle, and every gap or repeat is collected as runs. If any problem is
 * found, nothing is written. Otherwise the header and the sorted rows are copied verbatim to the
 * merged file, while each row is parsed again to count its fate and extremes. The summary is
 * printed only after the merged file has been closed.
 */
#include "batch/MergeFates.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "batch/FatesTable.h"
#include "batch/OutputFile.h"
#include "batch/OutputPaths.h"
#include "batch/StudySummary.h"
#include "model/Constants.h"
#include "model/Errors.h"
#include "model/FloatingPoint.h"
#include "output/TrajectoryFiles.h"
#include "ui/FieldConversion.h"

namespace velmora {

namespace {

// A row as read: its particle and where its text lies among all the inputs' text.
struct Row {
  // file indexes texts; begin and size give the row's bytes there, with its trailing newline when
  // it has one.
  int particle;
  std::size_t file;
  std::size_t begin, size;
};

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the text byte for byte, so row offsets and the merged copy match the input
  // exactly.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const InOutError cause = InOutErrorFromErrno(errno);
    throw InOutError(cause.Code(), path + ": " + cause.what());
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "3, 7-9, 12": sorted particle numbers as runs, the first few of them.
std::string ParticleList(const std::vector<std::pair<int, int>>& runs) {
  // Only the first ten runs are listed: runs {(3,3),(7,9),(12,12)} give "3, 7-9, 12", and an
  // eleventh run adds ", …".
  constexpr std::size_t kShown = 10;
  std::string list;
  for (std::size_t k = 0; k < runs.size() && k < kShown; ++k) {
    if (k > 0) list += ", ";
    list += std::to_string(runs[k].first);
    if (runs[k].second > runs[k].first) list += "-" + std::to_string(runs[k].second);
  }
  if (runs.size() > kShown) list += ", …";
  return list;
}

void AddToRuns(std::vector<std::pair<int, int>>& runs, int first, int last) {
  // Runs must be added in ascending order: with (7,8) last, adding (9,9) widens it to (7,9), while
  // adding (11,11) starts a new run.
  if (!runs.empty() && runs.back().second + 1 == first) runs.back().second = last;
  else runs.emplace_back(first, last);
}

}  // namespace

void MergeFates(const BatchOptions& options, char decimalSeparator, std::ostream& out) {
  // The run's own conversions, with its errors: the particle count, then the release height.
  const int n = ParseIntegerField(options.particles);
  // A negative count is rejected before any input is read.
  if (n < 0) throw RangeError("TProgressBar property out of range");
  ClearFloatingPointErrors();
  const double y0 = Store(ParseRealField(options.initPosition, decimalSeparator) * kGapHeight);

  // Rows hold an index and offsets rather than views, so texts may reallocate as inputs are added.
  std::vector<std::string> texts;
  std::vector<Row> rows;
  for (const std::string& input : options.mergeInputs) {
    const std::string path = InDirectory(options.directory, input);
    texts.push_back(ReadFile(path));
    const std::string& text = texts.back();
    const std::string header = FatesHeader();
    if (text.compare(0, header.size(), header) != 0) throw Error(path + ": not a fates file");
    std::size_t line = 1;
    for (std::size_t at = header.size(); at < text.size(); ++line) {
      const std::size_t end = text.find('\n', at);
      // A last row without a newline runs to the end of the text.
      const std::size_t size = (end == std::string::npos ? text.size() : end + 1) - at;
      int i;
      ParticleEnd ignored;
      const std::string where = path + ", line " + std::to_string(line + 1);
      if (!ParseFatesRow(std::string_view(text).substr(at, size), i, ignored))
        throw Error(where + ": not a row of a fates file");
      if (i < 1 || i > n)
        throw Error(where + ": particle " + std::to_string(i) + " is not one of the run's 1 to " +
                    std::to_string(n));
      rows.push_back({i, texts.size() - 1, at, size});
      at += size;
    }
  }

  // The stable sort keeps repeated particles in input order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.particle < b.particle; });
  std::vector<std::pair<int, int>> missing, twice;
  // expected is the lowest number not yet seen. For n=12 and particles 1,2,5,5,5,7, missing
  // becomes 3-4, 6 and, after the loop, 8-12, while twice holds 5 once.
  int expected = 1;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int i = rows[k].particle;
    if (i > expected) AddToRuns(missing, expected, i - 1);
    if (k > 0 && rows[k - 1].particle == i && (twice.empty() || twice.back().second != i))
      AddToRuns(twice, i, i);
    expected = i + 1;
  }
  // With no rows at all, this reports 1 to n as missing.
  if (expected <= n) AddToRuns(missing, expected, n);
  std::string problems;
  if (!missing.empty())
    problems = "particles missing from the fates files: " + ParticleList(missing);
  if (!twice.empty()) {
    if (!problems.empty()) problems += "; ";
    problems += "particles in the fates files more than once: " + ParticleList(twice);
  }
  // Missing and repeated particles are reported together in one error.
  if (!problems.empty()) throw Error(problems);

  StudySummary summary;
  summary.y0 = summary.yMax = summary.yMin = y0;
  // The fast engine's summary names its seed; a merge knows it only from --seed.
  if (options.engine == Engine::Fast && options.seeded) summary.seed = options.seed;
  OutputFile merged(InDirectory(options.directory, options.mergeFates));
  try {
    merged.Write(FatesHeader());
    for (const Row& row : rows) {
      const std::string_view text = std::string_view(texts[row.file]).substr(row.begin, row.size);
      int i;
      ParticleEnd end;
      // Each row already parsed once, so the result is not checked again.
      ParseFatesRow(text, i, end);
      summary.Count(end.fate, end.steps);
      TakeExtremes(end, summary.yMax, summary.yMin);
      merged.Write(text);
    }
    merged.Close();
  } catch (...) {
    merged.Discard();
    throw;
  }
  out << FormatSummary(summary, decimalSeparator) << std::flush;
}

}  // namespace velmora
