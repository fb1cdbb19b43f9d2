// velmora-batch: runs the trajectory run with no window, for scripted studies. The
// options take each field's text exactly as a user would type it in the window.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/RunHost.h"

namespace velmora {

struct BatchOptions {
  // The window's initial texts and switch states.
  std::string initPosition = "0.5";
  std::string velocity = "0.5";
  std::string diameter = "1.0";
  std::string density = "1000";
  std::string particles = "100";
  std::array<bool, 5> forces = {true, true, true, false, false};  // in Force order
  std::string directory = ".";
  bool help = false;
};

// Parses argv[1..]; on a bad command line returns false with a one-line reason in error.
bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& options,
                       std::string& error);

std::string BatchUsage();

// Runs once; returns the exit status: 0 done, 1 the run failed (message on err, as the
// error box shows it), 2 a bad command line.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora
