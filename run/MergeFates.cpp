#include "run/MergeFates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"
#include "output/TrajectoryFiles.h"
#include "run/EnsembleHost.h"
#include "run/FatesTable.h"
#include "run/OutputFile.h"
#include "run/OutputPaths.h"
#include "text/ErrorText.h"
#include "text/FieldConversion.h"
#include "text/ShortestDecimal.h"

namespace velmora {

namespace {

// Particle numbers reach 2^31 - 1, and the number after the last is one more.
using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

[[noreturn]] void CannotRead(const std::string& path, int error) {
  throw UnreadableInput("cannot read " + path + ": " + std::strerror(error));
}

// A file's lines through a buffer of fixed size, so that memory does not grow with the
// file: a line longer than kLongestFatesRow is not read further (/dev/zero is one line).
class LineReader {
 public:
  explicit LineReader(std::string path) : m_path(std::move(path)) {
    do {
      m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) CannotRead(m_path, errno);
  }
  ~LineReader() { ::close(m_fd); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line with its '\n' (the file's rest where none ends it), or only its first
  // kLongestFatesRow + 1 bytes where it is longer; false at the end of the file. A
  // directory opens but fails here, at its first read.
  bool Next(std::string_view& line) {
    for (;;) {
      const std::size_t held = m_end - m_begin;
      const std::size_t look = std::min(held, kLongestFatesRow + 1);
      const char* const start = m_buffer + m_begin;
      const void* const newline = std::memchr(start, '\n', look);
      if (newline || held > kLongestFatesRow || (m_atEnd && held > 0)) {
        const std::size_t size =
            newline ? static_cast<const char*>(newline) - start + 1 : std::min(held, look);
        line = std::string_view(start, size);
        m_begin += size;
        m_offset += size;
        return true;
      }
      if (m_atEnd) return false;
      Fill();
    }
  }

  // Where the line Next returns next begins, in bytes from the file's start.
  std::uint64_t Offset() const { return m_offset; }

  void Seek(std::uint64_t offset) {
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) CannotRead(m_path, errno);
    m_begin = m_end = 0;
    m_offset = offset;
    m_atEnd = false;
  }

  const std::string& Path() const { return m_path; }

 private:
  void Fill() {
    std::memmove(m_buffer, m_buffer + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
    for (;;) {
      const ssize_t got = ::read(m_fd, m_buffer + m_end, sizeof m_buffer - m_end);
      if (got > 0) {
        m_end += static_cast<std::size_t>(got);
        return;
      }
      if (got == 0) {
        m_atEnd = true;
        return;
      }
      if (errno != EINTR) CannotRead(m_path, errno);
    }
  }

  std::string m_path;
  int m_fd = -1;
  char m_buffer[64 * 1024];
  static_assert(sizeof m_buffer > kLongestFatesRow + 1, "a whole row fits in the buffer");
  std::size_t m_begin = 0, m_end = 0;  // the bytes read and not yet handed out
  std::uint64_t m_offset = 0;          // of m_buffer[m_begin] in the file
  bool m_atEnd = false;
};

// Consecutive particles first to last in one input, their rows one after the other from
// offset: a split's file is one such span, so the merge keeps a few numbers per input.
struct Span {
  std::int64_t first, last;
  std::size_t file;
  std::uint64_t offset;
};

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
std::string Contradiction(std::int64_t i, const ParticleEnd& end, int n, double y0,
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
  int n;
  try {
    n = ParseIntegerField(merge.particles.Text());
  } catch (const ConvertError& e) {
    throw FieldConvertError(Field::NumParticle, e.what());
  }
  if (n < 0) throw RangeError("TProgressBar property out of range");
  ClearFloatingPointErrors();
  long double ratio;
  try {
    ratio = ParseRealField(merge.initPosition.Text(), merge.initPosition.Separator(decimalSeparator));
  } catch (const ConvertError& e) {
    throw FieldConvertError(Field::InitPosition, e.what());
  }
  const double y0 = ReleaseHeight(ratio);

  EnsembleSummary summary;
  summary.y0 = summary.yMax = summary.yMin = y0;
  // A fast run's summary names its seed; a merge can only repeat the one it was given.
  summary.seed = merge.seed;
  const std::string header = FatesHeader();
  std::vector<std::string> paths;
  std::vector<Span> spans;
  // Every input read and checked once through; only the spans are kept.
  for (const std::string& input : merge.inputs) {
    paths.push_back(InDirectory(merge.directory, input));
    const std::string& path = paths.back();
    LineReader reader(path);
    std::string_view text;
    if (!reader.Next(text) || text != header) throw Error(path + ": not a fates file");
    for (std::size_t line = 2;; ++line) {
      const std::uint64_t offset = reader.Offset();
      if (!reader.Next(text)) break;
      ParticleEnd particle;
      const std::string where = path + ", line " + std::to_string(line);
      if (!ParseFatesRow(text, particle)) throw Error(where + ": not a row of a fates file");
      const std::int64_t i = particle.particle;
      const std::string contradiction = Contradiction(i, particle, n, y0, merge);
      if (!contradiction.empty()) throw Error(where + ": " + contradiction);
      summary.Count(particle.fate, particle.steps);
      TakeExtremes(particle, summary.yMax, summary.yMin);
      if (!spans.empty() && spans.back().file == paths.size() - 1 && spans.back().last + 1 == i)
        spans.back().last = i;
      else
        spans.push_back({i, i, paths.size() - 1, offset});
    }
  }

  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.first < b.first; });
  Runs missing, twice;
  std::int64_t covered = 0;  // every particle up to this one is there
  for (const Span& span : spans) {
    if (span.first > covered + 1) AddToRuns(missing, covered + 1, span.first - 1);
    if (span.first <= covered) twice.emplace_back(span.first, std::min(span.last, covered));
    covered = std::max(covered, span.last);
  }
  if (covered < n) AddToRuns(missing, covered + 1, n);
  // Spans seen twice overlap in any order: in order and joined, as the missing ones are.
  std::sort(twice.begin(), twice.end());
  Runs joined;
  for (const auto& run : twice) {
    if (!joined.empty() && run.first <= joined.back().second + 1)
      joined.back().second = std::max(joined.back().second, run.second);
    else
      joined.push_back(run);
  }
  std::string problems;
  if (!missing.empty())
    problems = "particles missing from the fates files: " + ParticleList(missing);
  if (!joined.empty()) {
    if (!problems.empty()) problems += "; ";
    problems += "particles in the fates files more than once: " + ParticleList(joined);
  }
  if (!problems.empty()) throw Error(problems);

  // A regular OUT (or a new one) is replaced whole, never cut short: the rows go to a
  // temporary beside it, renamed over it once complete. Anything else (a device, a link)
  // is written as a run writes its fates file, removed if a write fails. The rows are read
  // again, span by span; one no longer as it was read means the input changed.
  const std::string output = InDirectory(merge.directory, merge.output);
  std::optional<OutputFile> merged;
  std::string written = output;
  struct stat entry;
  if (::lstat(output.c_str(), &entry) == 0 ? S_ISREG(entry.st_mode) : errno == ENOENT) {
    const std::size_t slash = output.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    written = output.substr(0, name) + "." + output.substr(name) + "." +
              std::to_string(::getpid()) + ".part";
    if (merge.writing) merge.writing(written);
    try {
      merged.emplace(written, output);
    } catch (const FileCreationError&) {
      // A folder that takes no new file may still hold an OUT that can be written.
      written = output;
    }
  }
  if (!merged) {
    if (merge.writing) merge.writing(output);
    merged.emplace(output);
  }
  try {
    merged->Write(header);
    // One input open at a time, kept while its spans follow each other.
    std::unique_ptr<LineReader> reader;
    std::size_t readerFile = 0;
    for (const Span& span : spans) {
      if (!reader || readerFile != span.file) {
        reader.reset();
        reader = std::make_unique<LineReader>(paths[span.file]);
        readerFile = span.file;
      }
      if (reader->Offset() != span.offset) reader->Seek(span.offset);
      for (std::int64_t expected = span.first; expected <= span.last; ++expected) {
        std::string_view text;
        ParticleEnd end;
        if (!reader->Next(text) || !ParseFatesRow(text, end) || end.particle != expected)
          throw Error(reader->Path() + ": changed while it was merged");
        merged->Write(text);
      }
    }
    merged->Close();
  } catch (...) {
    merged->Discard();
    throw;
  }
  if (written != output && ::rename(written.c_str(), output.c_str()) != 0) {
    const int error = errno;
    ::unlink(written.c_str());
    const InOutError cause = InOutErrorFromErrno(error);
    throw InOutError(cause.Code(), output + ": " + cause.what());
  }
  return summary;
}

}  // namespace velmora
