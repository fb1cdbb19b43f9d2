// A fresh directory for one test's trajectory files, removed with its contents afterwards;
// for a fuzz target, one directory for all its inputs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/Descriptors.h"
#include "support/FileBytes.h"

namespace velmora::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  std::string Read(const std::string& name) const { return ReadBytes(File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

 private:
  std::string m_path;
};

// One directory for the whole process, removed with its contents at exit: a fuzz target
// runs its many inputs there, each clearing what it needs.
inline const std::string& ProcessTempDir() {
  // Leaked on purpose: the clean-up at exit runs after static destructors.
  static const std::string& path = *new std::string([] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ProcessTempDir(), ignored);
    });
    return pattern;
  }());
  return path;
}

}  // namespace velmora::testing
