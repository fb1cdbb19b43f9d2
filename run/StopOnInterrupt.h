// Ctrl-C as the window's "Stop": while a scope of this kind lives, a first SIGINT only asks
// the run to stop before its next particle, so the particle in flight is finished and the
// files are closed complete. A second one ends the process at once with status 130, and
// removes the files the run was writing, so that none is left cut short. Work with nothing
// to finish first (a merge) ends at the first one.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace velmora {

class StopOnInterrupt {
 public:
  // Forgets an earlier request and takes over SIGINT. notice, if not empty, is written to
  // standard error at the first Ctrl-C, to say what a second one does.
  explicit StopOnInterrupt(std::string notice = {});
  // Which Ctrl-C ends the process and removes the files: the second, or already the first.
  enum class Ends { AtSecond, AtFirst };
  StopOnInterrupt(std::string notice, Ends ends);
  // SIGINT's action from before the scope again.
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

  // Whether Ctrl-C has been pressed since the scope began.
  static bool StopRequested();

  // The files the ending Ctrl-C removes, from now until KeepFiles: those the run writes.
  // Regular files, links and FIFOs are removed; a device or a folder never is.
  void RemoveOnSecondInterrupt(const std::vector<std::string>& paths);
  // The run is over and its files complete (or already removed): a second Ctrl-C removes
  // nothing.
  void KeepFiles();

 private:
  struct sigaction m_previous = {};
  std::string m_notice;
  // The handler reads these through a pointer set once they are complete.
  std::vector<std::string> m_paths;
  std::vector<const char*> m_cPaths;
};

}  // namespace velmora
