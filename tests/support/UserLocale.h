// The user's locale settings for one test: the variables that name it are cleared on
// construction and put back on destruction, and a locale with a decimal comma can be
// built where the system has none installed.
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

  // Makes kComma installed, from a locale directory of the test's own (LOCPATH), so the
  // test does not depend on which locales the machine has generated.
  void InstallCommaLocale() { setenv("LOCPATH", CommaLocalePath().c_str(), 1); }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"};

  // Built once per test program with localedef (Debian's locales package).
  static const std::string& CommaLocalePath() {
    static const std::string path = [] {
      const std::filesystem::path dir = TempLocaleDir();
      std::filesystem::create_directories(dir);
      const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / kComma).string() +
                                  "' >/dev/null 2>&1";
      // localedef exits 1 for warnings but still writes the locale; its directory counts.
      std::system(command.c_str());
      if (!std::filesystem::exists(dir / kComma / "LC_NUMERIC"))
        throw std::runtime_error("localedef could not build " + std::string(kComma));
      std::atexit([] { std::filesystem::remove_all(TempLocaleDir()); });
      return dir.string();
    }();
    return path;
  }
  static std::filesystem::path TempLocaleDir() {
    return std::filesystem::temp_directory_path() / ("velmora-locale-" + std::to_string(getpid()));
  }

  std::vector<std::optional<std::string>> m_saved;
};

}  // namespace velmora::testing
