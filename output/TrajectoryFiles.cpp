#include "output/TrajectoryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>

#include "text/DecimalDigits.h"
#include "text/NumberFormat.h"

namespace velmora {

namespace {

constexpr int kInvalidNumericInputCode = 106;
constexpr std::size_t kReadBufferBytes = 64 * 1024;
// Longest number the reader takes in one piece; the characters after it form the next.
constexpr std::size_t kMaxNumberLength = 64;
constexpr char kZoneLine[] = "Zone\r\n";
constexpr std::size_t kZoneLineLength = sizeof(kZoneLine) - 1;

std::string JoinPath(const std::string& directory, const char* name) {
  if (directory.empty()) return name;
  std::string path = directory;
  if (path.back() != '/') path += '/';
  return path + name;
}

int OpenFile(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw InOutErrorFromErrno(errno);
  return fd;
}

// Linux releases the descriptor even when close reports EINTR, so that is no failure and
// must not be retried (the number may already belong to another file). Returns the error.
int CloseDescriptor(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

// One file being written: lines gather in the buffer and reach the file only when the
// next line would not fit, and at the close.
class BufferedOutputFile {
 public:
  explicit BufferedOutputFile(std::size_t bufferBytes)
      : m_capacity(std::max<std::size_t>(bufferBytes, kStepLineLength)) {}
  ~BufferedOutputFile() { CloseQuietly(); }

  void Create(const std::string& path) {
    CloseQuietly();
    if (!m_buffer) m_buffer = std::make_unique<char[]>(m_capacity);
    do {
      m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) throw FileCreationError(path, errno);
  }

  // A line is buffered whole or, when the flush before it fails, not at all, so a file
  // cut short by an error never ends in a partial line from this side.
  void Append(const char* data, std::size_t size) {
    if (m_fd < 0) throw InOutErrorFromErrno(EBADF);
    if (size > m_capacity - m_end) {
      if (const int error = Flush()) throw InOutErrorFromErrno(error);
    }
    std::memcpy(m_buffer.get() + m_end, data, size);
    m_end += size;
  }

  // Many whole lines at once, in pieces that fit the buffer, each piece whole lines.
  void AppendLines(const char* data, std::size_t size) {
    const std::size_t piece = m_capacity / kStepLineLength * kStepLineLength;
    for (std::size_t at = 0; at < size; at += piece) Append(data + at, std::min(piece, size - at));
  }

  // The descriptor is released whatever happens; the first error is reported.
  void Close() {
    if (m_fd < 0) return;
    int error = Flush();
    const int closeError = CloseDescriptor(m_fd);
    if (!error) error = closeError;
    m_fd = -1;
    m_begin = m_end = 0;
    if (error) throw InOutErrorFromErrno(error);
  }

  void CloseQuietly() noexcept {
    if (m_fd < 0) return;
    Flush();
    CloseDescriptor(m_fd);
    m_fd = -1;
    m_begin = m_end = 0;
  }

 private:
  // Writes out the buffer; returns 0 or the error number. After a failure the bytes not
  // yet written stay buffered from m_begin, so a later attempt neither repeats nor skips.
  int Flush() noexcept {
    while (m_begin < m_end) {
      const ssize_t written = ::write(m_fd, m_buffer.get() + m_begin, m_end - m_begin);
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (written == 0) return EIO;  // a regular file never accepts nothing; avoid a spin
      m_begin += static_cast<std::size_t>(written);
    }
    m_begin = m_end = 0;
    return 0;
  }

  std::size_t m_capacity;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_begin = 0;  // first byte not yet written
  std::size_t m_end = 0;    // one past the last buffered byte
  int m_fd = -1;
};

// Parses a whole token: optional sign, digits, optional "." and digits, optional "E" or
// "e" with optional sign and digits. The mantissa needs at least one digit ("5." and
// ".5" are numbers, "+", "." and "E5" are not) and an "E" needs at least one digit after
// it. Returns false for anything else, including "inf", "nan" and hexadecimal.
bool IsNumberToken(const char* text, std::size_t length) {
  std::size_t i = 0;
  auto isDigit = [&](std::size_t at) { return at < length && text[at] >= '0' && text[at] <= '9'; };
  if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissaDigits = 0;
  while (isDigit(i)) ++i, ++mantissaDigits;
  if (i < length && text[i] == '.') {
    ++i;
    while (isDigit(i)) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (i < length && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    if (!isDigit(i)) return false;
    while (isDigit(i)) ++i;
  }
  return i == length;
}

// Converts a valid token to the nearest double. Past the largest double the rounding
// overflows, which the program treats as every other floating-point overflow; below
// the smallest denormal it quietly gives zero.
double ConvertNumberToken(char* text, std::size_t length) {
  const char* begin = text;
  if (*begin == '+') ++begin;  // from_chars takes "-" only
  double value = 0;
  const std::from_chars_result result =
      std::from_chars(begin, text + length, value, std::chars_format::general);
  if (result.ec == std::errc() && result.ptr == text + length) return value;
  // Out of range (or a form from_chars does not take): the C library tells overflow
  // (+-HUGE_VAL) from underflow (a denormal or zero), rounding correctly as well.
  text[length] = '\0';
  value = strtod_l(text, nullptr, CLocale());
  if (std::isinf(value)) throw MathError("Floating point overflow");
  return value;
}

}  // namespace

InOutError InOutErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return InOutError(2, "File not found");
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return InOutError(3, "Invalid filename");
    case EMFILE:
    case ENFILE:
      return InOutError(4, "Too many open files");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // a directory in the file's place is a file that may not be written
      return InOutError(5, "File access denied");
    default:
      return InOutError(error, "I/O error " + std::to_string(error));
  }
}

// ---------------------------------------------------------------------------------------

class TrajectoryFiles::Impl {
 public:
  Impl(std::string directory, std::size_t bufferBytes)
      : m_directory(std::move(directory)),
        m_output(bufferBytes),
        m_outplot(bufferBytes),
        m_reader(m_directory) {}

  std::string m_directory;
  BufferedOutputFile m_output;
  BufferedOutputFile m_outplot;
  OutputReader m_reader;
};

TrajectoryFiles::TrajectoryFiles(std::string directory, std::size_t bufferBytes)
    : m_impl(new Impl(std::move(directory), bufferBytes)) {}

TrajectoryFiles::~TrajectoryFiles() { delete m_impl; }

void TrajectoryFiles::CreateTrajectoryFiles() {
  m_impl->m_output.Create(JoinPath(m_impl->m_directory, kOutputFileName));
  m_impl->m_outplot.Create(JoinPath(m_impl->m_directory, kOutplotFileName));
}

void TrajectoryFiles::WriteZoneLine() { m_impl->m_outplot.Append(kZoneLine, kZoneLineLength); }

void TrajectoryFiles::WriteStepLine(double x, double y) {
  char line[kStepLineLength];
  FormatStepLine(x, y, line);
  m_impl->m_output.Append(line, kStepLineLength);
  m_impl->m_outplot.Append(line, kStepLineLength);
}

void TrajectoryFiles::WriteParticle(const std::string& stepLines) {
  WriteZoneLine();
  m_impl->m_output.AppendLines(stepLines.data(), stepLines.size());
  m_impl->m_outplot.AppendLines(stepLines.data(), stepLines.size());
}

void TrajectoryFiles::CloseTrajectoryFiles() {
  m_impl->m_output.Close();
  m_impl->m_outplot.Close();
}

TrajectoryReadBack& TrajectoryFiles::OpenOutputForReading() {
  m_impl->m_reader.OpenOutputForReading();
  return m_impl->m_reader;
}

void TrajectoryFiles::CloseOutput() { m_impl->m_reader.CloseOutput(); }

void TrajectoryFiles::Abandon() noexcept {
  m_impl->m_output.CloseQuietly();
  m_impl->m_outplot.CloseQuietly();
  m_impl->m_reader.Abandon();
}

void ParticleLines::WriteStepLine(double x, double y) {
  char line[kStepLineLength];
  FormatStepLine(x, y, line);
  m_lines.append(line, kStepLineLength);
}

TrajectoryReadBack& ParticleLines::OpenOutputForReading() {
  // The ordered writer reads the lines; nothing reads them back as pairs.
  throw InOutErrorFromErrno(EBADF);
}

void Execute(RunHost& host, RunViews& views, const std::string& directory,
             RandomGenerator& random, RunObserver* observer, ParticleRange range) {
  TrajectoryFiles files(directory);
  Execute(host, views, static_cast<TrajectoryStore&>(files), random, observer, range);
}

// ---------------------------------------------------------------------------------------

class OutputReader::Impl {
 public:
  explicit Impl(std::string directory) : m_directory(std::move(directory)) {}
  ~Impl() { CloseQuietly(); }

  void Open() {
    CloseQuietly();
    if (!m_buffer) m_buffer = std::make_unique<char[]>(kReadBufferBytes);
    const int fd = OpenFile(JoinPath(m_directory, kOutputFileName), O_RDONLY);
    // Reading a directory would fail only at the first read; say so at the open.
    struct stat status;
    const int statError = ::fstat(fd, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : 0;
    if (statError) {
      CloseDescriptor(fd);
      throw InOutErrorFromErrno(statError);
    }
    m_fd = fd;
  }

  void Close() {
    if (m_fd < 0) return;
    const int error = CloseDescriptor(m_fd);
    Forget();
    if (error) throw InOutErrorFromErrno(error);
  }

  void CloseQuietly() noexcept {
    if (m_fd < 0) return;
    CloseDescriptor(m_fd);
    Forget();
  }

  void Forget() noexcept {
    m_fd = -1;
    m_next = m_end = 0;
    m_atEnd = false;
  }

  // True while a character is left; refills the buffer when it is used up.
  bool HasCharacter() {
    if (m_next < m_end) return true;
    if (m_fd < 0) throw InOutErrorFromErrno(EBADF);
    if (m_atEnd) return false;
    ssize_t count;
    do {
      count = ::read(m_fd, m_buffer.get(), kReadBufferBytes);
    } while (count < 0 && errno == EINTR);
    if (count < 0) throw InOutErrorFromErrno(errno);
    m_next = 0;
    m_end = static_cast<std::size_t>(count);
    m_atEnd = count == 0;
    return !m_atEnd;
  }

  double ReadNumber() {
    constexpr unsigned char kLastSeparatorCode = 32;  // blank and every control character
    for (;;) {
      if (!HasCharacter()) return 0;
      if (static_cast<unsigned char>(m_buffer[m_next]) > kLastSeparatorCode) break;
      ++m_next;
    }
    double value;
    std::size_t fieldLength;
    if (ParseFileNumber(m_buffer.get() + m_next, m_end - m_next, value, fieldLength)) {
      m_next += fieldLength;
      return value;
    }
    char token[kMaxNumberLength + 1];  // room for the terminator strtod_l needs
    std::size_t length = 0;
    while (length < kMaxNumberLength && HasCharacter() &&
           static_cast<unsigned char>(m_buffer[m_next]) > kLastSeparatorCode) {
      token[length++] = m_buffer[m_next++];
    }
    if (!IsNumberToken(token, length)) {
      throw InOutError(kInvalidNumericInputCode, "Invalid numeric input");
    }
    return ConvertNumberToken(token, length);
  }

  std::string m_directory;
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_next = 0;
  std::size_t m_end = 0;
  bool m_atEnd = false;
  int m_fd = -1;
};

OutputReader::OutputReader(std::string directory) : m_impl(new Impl(std::move(directory))) {}

OutputReader::~OutputReader() { delete m_impl; }

void OutputReader::OpenOutputForReading() { m_impl->Open(); }

bool OutputReader::EndOfOutput() { return !m_impl->HasCharacter(); }

void OutputReader::ReadStepPair(double& x, double& y) {
  const double first = m_impl->ReadNumber();
  const double second = m_impl->ReadNumber();
  x = first;
  y = second;
}

void OutputReader::CloseOutput() { m_impl->Close(); }

void OutputReader::Abandon() noexcept { m_impl->CloseQuietly(); }

}  // namespace velmora
