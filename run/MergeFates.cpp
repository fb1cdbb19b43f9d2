#include "run/MergeFates.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"
#include "run/FatesTable.h"
#include "run/OutputFile.h"
#include "run/OutputPaths.h"
#include "text/ErrorText.h"
#include "text/FieldConversion.h"
#include "text/ShortestDecimal.h"

namespace velmora {

namespace {

// A row as read: its particle and where its text lies among all the inputs' text.
struct Row {
  int particle;
  std::size_t file;
  std::size_t begin, size;
};

// Particle numbers reach 2^31 - 1, and the number after the last is one more.
using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

[[noreturn]] void CannotRead(const std::string& path, int error) {
  throw UnreadableInput("cannot read " + path + ": " + std::strerror(error));
}

// The whole file; a directory opens but fails at the first read.
std::string ReadInput(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) CannotRead(path, errno);
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      CannotRead(path, error);
    }
  }
  ::close(fd);
  return text;
}

// "3, 7-9, 12": sorted particle numbers as runs, the first few of them.
std::string ParticleList(const Runs& runs) {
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

void AddToRuns(Runs& runs, std::int64_t first, std::int64_t last) {
  if (!runs.empty() && runs.back().second + 1 == first) runs.back().second = last;
  else runs.emplace_back(first, last);
}

// Why a row cannot be one of the run's, or nothing. Every particle starts at the release
// height, and its own extremes include it.
std::string Contradiction(int i, const ParticleEnd& end, int n, double y0,
                          const FatesMerge& merge) {
  const std::string particle = "particle " + std::to_string(i);
  const std::string particles = " is not one of the run's 1 to " + std::to_string(n);
  if (i < 1) return particle + particles;
  if (i > n) return particle + " is beyond --particles " + std::to_string(n);
  const std::string release =
      " the release height " + ShortestDecimal(y0) + " m of --init-position " + merge.initPosition.Text();
  if (end.yMax < y0) return particle + " has y_max " + ShortestDecimal(end.yMax) + ", below" + release;
  if (end.yMin > y0) return particle + " has y_min " + ShortestDecimal(end.yMin) + ", above" + release;
  return {};
}

}  // namespace

EnsembleSummary MergeFates(const FatesMerge& merge, char decimalSeparator) {
  // The run's own conversions, with its errors: the particle count, then the release height.
  const int n = ParseIntegerField(merge.particles.Text());
  if (n < 0) throw RangeError("TProgressBar property out of range");
  ClearFloatingPointErrors();
  const double y0 = ReleaseHeight(
      ParseRealField(merge.initPosition.Text(), merge.initPosition.Separator(decimalSeparator)));

  std::vector<std::string> texts;
  std::vector<Row> rows;
  for (const std::string& input : merge.inputs) {
    const std::string path = InDirectory(merge.directory, input);
    texts.push_back(ReadInput(path));
    const std::string& text = texts.back();
    const std::string header = FatesHeader();
    if (text.compare(0, header.size(), header) != 0) throw Error(path + ": not a fates file");
    std::size_t line = 1;
    for (std::size_t at = header.size(); at < text.size(); ++line) {
      const std::size_t end = text.find('\n', at);
      const std::size_t size = (end == std::string::npos ? text.size() : end + 1) - at;
      int i;
      ParticleEnd particle;
      const std::string where = path + ", line " + std::to_string(line + 1);
      if (!ParseFatesRow(std::string_view(text).substr(at, size), i, particle))
        throw Error(where + ": not a row of a fates file");
      const std::string contradiction = Contradiction(i, particle, n, y0, merge);
      if (!contradiction.empty()) throw Error(where + ": " + contradiction);
      rows.push_back({i, texts.size() - 1, at, size});
      at += size;
    }
  }

  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.particle < b.particle; });
  Runs missing, twice;
  std::int64_t expected = 1;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int i = rows[k].particle;
    if (i > expected) AddToRuns(missing, expected, i - 1);
    if (k > 0 && rows[k - 1].particle == i && (twice.empty() || twice.back().second != i))
      AddToRuns(twice, i, i);
    expected = std::int64_t{i} + 1;
  }
  if (expected <= n) AddToRuns(missing, expected, n);
  std::string problems;
  if (!missing.empty())
    problems = "particles missing from the fates files: " + ParticleList(missing);
  if (!twice.empty()) {
    if (!problems.empty()) problems += "; ";
    problems += "particles in the fates files more than once: " + ParticleList(twice);
  }
  if (!problems.empty()) throw Error(problems);

  EnsembleSummary summary;
  summary.y0 = summary.yMax = summary.yMin = y0;
  // A fast run's summary names its seed; a merge can only repeat the one it was given.
  summary.seed = merge.seed;
  // As a run writes its fates file: a write that fails leaves no OUT cut short.
  OutputFile merged(InDirectory(merge.directory, merge.output));
  try {
    merged.Write(FatesHeader());
    for (const Row& row : rows) {
      const std::string_view text = std::string_view(texts[row.file]).substr(row.begin, row.size);
      int i;
      ParticleEnd end;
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
  return summary;
}

}  // namespace velmora
