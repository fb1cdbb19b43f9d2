// Process-level checks shared by the tests and the fuzz targets.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

namespace velmora::testing {

// Open descriptors of this process, to prove that nothing leaks.
inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// Everything a pipe delivers until its writer closes it.
inline std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  return bytes;
}

// Writes all of bytes to fd; false if the writing fails.
inline bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace velmora::testing
