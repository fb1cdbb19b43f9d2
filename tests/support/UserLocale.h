// The user's locale settings for one test: the variables that name it are cleared on
// construction and put back on destruction, and locales with a decimal comma or a
// separator of more than one byte can be built where the system has none installed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmora::testing {

class UserLocale {
 public:
  // The name of a locale whose decimal separator is ',', installed in CommaLocalePath().
  static constexpr const char* kComma = "de_DE.UTF-8";

  UserLocale() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~UserLocale() {
    for (std::size_t i = 0; i < m_saved.size(); ++i) {
      if (m_saved[i]) {
        setenv(kNames[i], m_saved[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  void Set(const char* name, const char* value) { setenv(name, value, 1); }

  // The name of a locale whose decimal separator is U+066B, two bytes in UTF-8.
  static constexpr const char* kTwoByteRadix = "ps_AF.UTF-8";

  // Makes kComma installed, from a locale directory of the test's own (LOCPATH), so the
  // test does not depend on which locales the machine has generated.
  void InstallCommaLocale() { setenv("LOCPATH", CommaLocalePath().c_str(), 1); }
  // Makes kTwoByteRadix installed too, in the same directory.
  void InstallTwoByteRadixLocale() {
    static const std::string path = BuiltLocale("ps_AF", kTwoByteRadix);
    setenv("LOCPATH", path.c_str(), 1);
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"};

  static const std::string& CommaLocalePath() {
    static const std::string path = BuiltLocale("de_DE", kComma);
    return path;
  }
  // Builds the locale `name` from the source `input` with localedef (Debian's locales
  // package) in the test program's locale directory, once per program (the callers keep
  // the result); returns the directory.
  static std::string BuiltLocale(const char* input, const char* name) {
    const std::filesystem::path dir = TempLocaleDir();
    std::filesystem::create_directories(dir);
    const std::string command = std::string("localedef -i ") + input + " -f UTF-8 '" +
                                (dir / name).string() + "' >/dev/null 2>&1";
    // localedef exits 1 for warnings but still writes the locale; its directory counts.
    std::system(command.c_str());
    if (!std::filesystem::exists(dir / name / "LC_NUMERIC"))
      throw std::runtime_error("localedef could not build " + std::string(name));
    static const bool removal = [] {
      std::atexit([] { std::filesystem::remove_all(TempLocaleDir()); });
      return true;
    }();
    (void)removal;
    return dir.string();
  }
  static std::filesystem::path TempLocaleDir() {
    return std::filesystem::temp_directory_path() / ("velmora-locale-" + std::to_string(getpid()));
  }

  std::vector<std::optional<std::string>> m_saved;
};

}  // namespace velmora::testing
