// velmora-study's command line: the grid of --vary values, the runner's own inputs and
// where the table goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// The inputs a study may vary, in the table's column order.
enum class StudyInput { InitPosition, Velocity, Diameter, Density };

struct StudyAxis {
  StudyInput input;
  std::vector<std::string> values;  // field texts, as typed
};

struct StudyOptions {
  std::vector<StudyAxis> axes;  // in command-line order; the last changes fastest
  // The runner's texts for the inputs no axis varies (the window's initial texts when empty).
  std::string initPosition, velocity, diameter, density, particles, forces;
  bool seeded = false;
  std::uint64_t seed = 0;
  std::string jobs;  // passed on as given; empty for the runner's default
  std::string directory = ".";
  std::string engine = "fast";
  bool help = false;
};

// Parses argv[1..] with the user's decimal separator (which decides the --vary list
// separator: ';' where it is ','); false with a one-line reason on a bad command line.
bool ParseStudyOptions(const std::vector<std::string>& args, char decimalSeparator,
                       StudyOptions& options, std::string& error);

std::string StudyUsage();

// The option and column name of an input: "init-position" / "init_position", ...
std::string OptionName(StudyInput input);
std::string ColumnName(StudyInput input);

}  // namespace velmora
