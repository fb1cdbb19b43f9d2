// The runner's whole command line: arbitrary arguments through the option parser and, where
// they ask for at most 2 particles, through the run itself, in a directory of its own.
// Every outcome is a status of 0, 1 or 2 with its text on the right stream, and no
// descriptor left open.
// Input: the arguments, separated by '\n'. Inputs that could reach outside the fuzzing
// directory (an argument holding '/' or starting with "..") or ask for more particles are
// rejected to keep the filesystem and the work bounded.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchOptions.h"
#include "batch/RunBatch.h"
#include "model/Errors.h"
#include "support/Descriptors.h"
#include "support/TempDir.h"
#include "text/FieldConversion.h"

namespace {

using velmora::testing::ProcessTempDir;

constexpr int kMaxParticles = 2;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (std::size_t begin = 0; begin <= input.size();) {
    const std::size_t end = std::min(input.find('\n', begin), input.size());
    args.push_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  for (const std::string& arg : args) {
    if (arg.find('/') != std::string::npos || arg.rfind("..", 0) == 0) return -1;
  }

  velmora::BatchOptions options;
  std::string reason;
  const bool parsed = velmora::ParseBatchOptions(args, options, reason);
  if (parsed && !options.help) {
    int particles = 0;
    try {
      particles = velmora::ParseIntegerField(options.particles.value_or("100"));
    } catch (const velmora::ConvertError&) {
    }
    if (particles > kMaxParticles) return -1;  // bounds the work of one input
  }

  // The run's files go to the working directory; the fuzzer's own paths are relative to
  // the one it started in, so that one is restored at once.
  const std::filesystem::path start = std::filesystem::current_path();
  if (chdir(ProcessTempDir().c_str()) != 0) Fail("cannot enter", ProcessTempDir());
  const int descriptors = velmora::testing::OpenDescriptorCount();
  std::ostringstream out, err;
  const int status = velmora::RunBatch(args, out, err);
  const int left = velmora::testing::OpenDescriptorCount();
  if (chdir(start.c_str()) != 0) Fail("cannot return to", start);
  if (left != descriptors) Fail("descriptor leaked");
  switch (status) {
    case 0:
      if (!err.str().empty()) Fail("status 0 with an error", err.str());
      break;
    case 1:
    case 2:
      if (err.str().empty() || err.str().back() != '\n') Fail("error without its line", err.str());
      if (!out.str().empty() && status == 2) Fail("output on a bad command line", out.str());
      break;
    default:
      Fail("unknown status", std::to_string(status));
  }
  // A command line the parser refuses is always a bad one; one it takes may still be
  // refused afterwards (two outputs naming the same file).
  if (!parsed && status != 2) Fail("a refused command line ran", reason);
  return 0;
}
