// Permission faults need a process that is not root: root writes wherever it likes,
// whatever the permission bits say. The tests that provoke them run that part in a forked
// child that has given up root, to nobody (uid and gid 65534), when they run as root.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/Descriptors.h"

namespace velmora::testing {

inline constexpr uid_t kNobody = 65534;

// Runs child in a forked process that is not root and returns what child wrote to the
// descriptor it is given, its report. The process ends when child returns (or in child,
// which may exec); it must end with status 0.
inline std::string RunUnprivileged(const std::function<void(int report)>& child) {
  int channel[2];
  if (pipe(channel) != 0) {
    ADD_FAILURE() << "no pipe for the unprivileged child";
    return {};
  }
  std::fflush(nullptr);  // what stdio holds would otherwise be written by both processes
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
    child(channel[1]);
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  int status = -1;
  if (pid > 0) {
    report = ReadAll(channel[0]);
    waitpid(pid, &status, 0);
  }
  close(channel[0]);
  EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the unprivileged child failed: " << report;
  return report;
}

// Lets nobody into dir and the directories above it up to the temporary directory, as a
// user may enter their own directories.
inline void OpenToEveryone(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path top = fs::canonical(fs::temp_directory_path());
  const fs::path start = fs::canonical(dir);
  const fs::path below = start.lexically_relative(top);
  if (below.empty() || *below.begin() == "..") {
    ADD_FAILURE() << dir << " is not under " << top;
    return;
  }
  for (fs::path p = start; p != top; p = p.parent_path()) fs::permissions(p, fs::perms::all);
}

}  // namespace velmora::testing
