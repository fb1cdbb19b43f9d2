/*
 * Owns one stdio handle opened for writing when constructed. Write and Close throw InOutError
 * prefixed with the display name when stdio reports a failure, after closing the handle and
 * unlinking the path if lstat shows a regular file or a link. Discard unlinks the same way without
 * throwing, and the destructor closes without checking.
 */
#include "run/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/Errors.h"
#include "output/TrajectoryFiles.h"

namespace velmora {

OutputFile::OutputFile(std::string path) : OutputFile(path, path) {}

OutputFile::OutputFile(std::string path, std::string named)
    : m_path(std::move(path)), m_named(std::move(named)) {
  m_file = std::fopen(m_path.c_str(), "wb");
  if (!m_file) {
    const int error = errno;
    throw FileCreationError(m_path, error, m_path + ": " + InOutErrorFromErrno(error).what());
  }
}

OutputFile::~OutputFile() {
  if (m_file) std::fclose(m_file);
}

void OutputFile::Write(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) {
    // errno is saved before Discard's fclose and lstat can overwrite it.
    const int error = errno;
    Discard();
    Fail(error);
  }
}

void OutputFile::Close() {
  const bool failed = std::ferror(m_file) != 0;
  const bool closed = std::fclose(m_file) == 0;
  const int error = errno;
  // Cleared before Remove or Fail, so neither Discard nor the destructor closes the handle a
  // second time.
  m_file = nullptr;
  if (!closed || failed) {
    Remove();
    Fail(error);
  }
}

void OutputFile::Discard() {
  if (!m_file) return;
  std::fclose(m_file);
  m_file = nullptr;
  Remove();
}

void OutputFile::Remove() const {
  struct stat entry;
  if (::lstat(m_path.c_str(), &entry) == 0 && (S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)))
    ::unlink(m_path.c_str());
}

void OutputFile::Fail(int error) const {
  const InOutError cause = InOutErrorFromErrno(error);
  throw InOutError(cause.Code(), m_named + ": " + cause.what());
}

}  // namespace velmora
