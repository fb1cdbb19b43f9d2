// Runs the command-line runner in-process and keeps what it returned and printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "batch/RunBatch.h"

namespace velmora::testing {

struct Outcome {
  int status;
  std::string out, err;
};

inline Outcome Batch(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = RunBatch(args, out, err);
  return {status, out.str(), err.str()};
}

// The value column of a summary line ("y_max               0.005" -> "0.005").
inline std::string SummaryValue(const std::string& summary, const std::string& name) {
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ' ', 0) != 0) continue;
    const std::size_t at = line.find_first_not_of(' ', name.size());
    return line.substr(at);
  }
  return "<missing " + name + ">";
}

}  // namespace velmora::testing
