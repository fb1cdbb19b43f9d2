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

}  // namespace velmora::testing
