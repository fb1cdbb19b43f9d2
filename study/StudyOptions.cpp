#include "study/StudyOptions.h"

#include <charconv>

namespace velmora {

namespace {

constexpr StudyInput kInputs[] = {StudyInput::InitPosition, StudyInput::Velocity,
                                  StudyInput::Diameter, StudyInput::Density};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string* InputText(StudyOptions& options, StudyInput input) {
  switch (input) {
    case StudyInput::InitPosition: return &options.initPosition;
    case StudyInput::Velocity: return &options.velocity;
    case StudyInput::Diameter: return &options.diameter;
    case StudyInput::Density: return &options.density;
  }
  return nullptr;
}

bool ParseVary(const std::string& value, char listSeparator, StudyOptions& options,
               std::string& error) {
  const std::size_t equals = value.find('=');
  const std::string name = value.substr(0, equals);
  for (StudyInput input : kInputs) {
    if (name != OptionName(input)) continue;
    if (equals == std::string::npos || equals + 1 == value.size()) {
      error = "--vary " + name + " has no values";
      return false;
    }
    for (const StudyAxis& axis : options.axes)
      if (axis.input == input) {
        error = "--vary " + name + " is given twice";
        return false;
      }
    StudyAxis axis{input, Split(value.substr(equals + 1), listSeparator)};
    for (const std::string& text : axis.values)
      if (text.empty()) {
        error = "--vary " + name + " has an empty value";
        return false;
      }
    options.axes.push_back(std::move(axis));
    return true;
  }
  error = "--vary takes diameter, density, velocity or init-position, not '" + name + "'";
  return false;
}

}  // namespace

std::string OptionName(StudyInput input) {
  switch (input) {
    case StudyInput::InitPosition: return "init-position";
    case StudyInput::Velocity: return "velocity";
    case StudyInput::Diameter: return "diameter";
    case StudyInput::Density: return "density";
  }
  return {};
}

std::string ColumnName(StudyInput input) {
  std::string name = OptionName(input);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

bool ParseStudyOptions(const std::vector<std::string>& args, char decimalSeparator,
                       StudyOptions& options, std::string& error) {
  // Where ',' is the decimal separator it cannot also part the values.
  const char listSeparator = decimalSeparator == ',' ? ';' : ',';
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& option = args[k];
    if (option == "--help") {
      options.help = true;
      continue;
    }
    if (k + 1 == args.size()) {
      error = option.rfind("--", 0) == 0 ? option + " needs a value" : "unknown argument " + option;
      return false;
    }
    const std::string& value = args[++k];
    bool known = false;
    for (StudyInput input : kInputs)
      if (option == "--" + OptionName(input)) {
        *InputText(options, input) = value;
        known = true;
      }
    if (known) continue;
    if (option == "--vary") {
      if (!ParseVary(value, listSeparator, options, error)) return false;
    } else if (option == "--particles") {
      options.particles = value;
    } else if (option == "--forces") {
      options.forces = value;
    } else if (option == "--jobs") {
      options.jobs = value;
    } else if (option == "--out") {
      options.directory = value;
    } else if (option == "--engine") {
      if (value != "fast" && value != "exact") {
        error = "--engine takes fast or exact, not '" + value + "'";
        return false;
      }
      options.engine = value;
    } else if (option == "--seed") {
      const auto result = std::from_chars(value.data(), value.data() + value.size(), options.seed);
      if (value.empty() || result.ec != std::errc() || result.ptr != value.data() + value.size()) {
        error = "--seed takes 0 to 18446744073709551615, not '" + value + "'";
        return false;
      }
      options.seeded = true;
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  if (options.axes.empty() && !options.help) {
    error = "nothing to vary: give at least one --vary";
    return false;
  }
  return true;
}

std::string StudyUsage() {
  return "usage: velmora-study --vary NAME=V1,V2,... [--vary ...] [--init-position TEXT]\n"
         "                     [--velocity TEXT] [--diameter TEXT] [--density TEXT]\n"
         "                     [--particles TEXT] [--forces LIST] [--seed S] [--jobs N]\n"
         "                     [--engine fast|exact] [--out DIR] [--help]\n"
         "  Runs velmora-batch's ensemble once per point of a grid, writes DIR/study.csv\n"
         "  (one row per point) and draws its figures with velmora-plot-study.\n"
         "  NAME: diameter, density, velocity or init-position; each V is a field text. The\n"
         "        values are separated by ';' where the decimal separator is ','. The grid is\n"
         "        the product of all --vary, numbered from 1 with the last one changing fastest.\n"
         "  The other options are velmora-batch's; --particles counts per grid point.\n"
         "  --seed S       point g runs with the seed SplitMix64(S, g), recorded in its row;\n"
         "                 without it S comes from the clock and is printed.\n"
         "  --engine E     fast (default) or exact, run with --no-trajectories.\n"
         "  --out DIR      where study.csv and the figures go (default: .).\n";
}

}  // namespace velmora
