// The runner's command line: each field's text exactly as a user would type it in the
// window, the force switches, where the files go and the study options.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
  // --seed: the force evaluations' seeds come from it instead of the clock.
  bool seeded = false;
  std::uint64_t seed = 0;
  std::string fates;      // --fates: the CSV of particle fates; empty for none
  std::string pngPrefix;  // --png: where the three views' pictures go; empty for none
};

// Parses argv[1..]; on a bad command line returns false with a one-line reason in error.
bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& options,
                       std::string& error);

// The --help text, also printed after the reason for a bad command line.
std::string BatchUsage();

}  // namespace velmora
