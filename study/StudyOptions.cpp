/*
 * Reads velmora-study's arguments into StudyOptions, stopping at the first problem with a one-line
 * reason. Every option except --help takes the next argument as its value. Field inputs and --vary
 * values stay unconverted texts for the study to check later. --vary adds one axis per input, and
 * engine, jobs, seed and forces are validated here. StudyUsage builds the help text around the
 * same input list that --vary refusals print.
 */
#include "study/StudyOptions.h"

#include <charconv>

#include "run/Jobs.h"
#include "text/ForceList.h"

namespace velmora {

namespace {

// Keeps empty parts: "1,,2" gives "1", "", "2", a trailing separator gives a trailing empty part,
// and an empty text gives one empty part; ParseVary refuses every empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // At the last part end is npos, and substr then takes the rest of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The inputs --vary takes, as its help and its refusal list them: the most varied first.
std::string VaryNames() {
  const StudyInput order[] = {StudyInput::Diameter, StudyInput::Density, StudyInput::Velocity,
                              StudyInput::InitPosition};
  std::string names;
  for (std::size_t k = 0; k < std::size(order); ++k)
    names += (k == 0 ? "" : k + 1 == std::size(order) ? " or " : ", ") + OptionName(order[k]);
  return names;
}

FieldInput* InputField(StudyPlan& study, StudyInput input) {
  switch (input) {
    case StudyInput::InitPosition: return &study.run.initPosition;
    case StudyInput::Velocity: return &study.run.velocity;
    case StudyInput::Diameter: return &study.run.diameter;
    case StudyInput::Density: return &study.run.density;
  }
  return nullptr;
}

// Decimal digits only, within the type's range.
template <typename Number>
bool ParseDigits(const std::string& text, Number& value) {
  // Refuses an empty text, signs and spaces; from_chars then refuses a value past the type's
  // range, so "18446744073709551616" fails for the seed.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

bool ParseVary(const std::string& value, char listSeparator, StudyOptions& options,
               std::string& error) {
  // The name is everything before the first '='; without one the whole value is the name.
  const std::size_t equals = value.find('=');
  const std::string name = value.substr(0, equals);
  for (StudyInput input : kStudyInputs) {
    if (name != OptionName(input)) continue;
    // "diameter" and "diameter=" both fail here as having no values.
    if (equals == std::string::npos || equals + 1 == value.size()) {
      error = "--vary " + name + " has no values";
      return false;
    }
    // Each input may carry at most one axis.
    for (const StudyAxis& axis : options.study.axes)
      if (axis.input == input) {
        error = "--vary " + name + " is given twice";
        return false;
      }
    StudyAxis axis{input, {}};
    // With ',' as the decimal separator, "diameter=1;2,5" splits on ';' into "1" and "2,5".
    for (const std::string& text : Split(value.substr(equals + 1), listSeparator)) {
      if (text.empty()) {
        error = "--vary " + name + " has an empty value";
        return false;
      }
      // Stored as text; CheckStudyValues converts it with the user's separator.
      axis.values.emplace_back(text);
    }
    options.study.axes.push_back(std::move(axis));
    return true;
  }
  // Reached only when the name matches no input.
  error = "--vary takes " + VaryNames() + ", not '" + name + "'";
  return false;
}

}  // namespace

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
    // An option with nothing after it fails before any name lookup, so an unknown "--x" given last
    // reads as needing a value.
    if (k + 1 == args.size()) {
      error = option.rfind("--", 0) == 0 ? option + " needs a value" : "unknown argument " + option;
      return false;
    }
    const std::string& value = args[++k];
    bool known = false;
    // A repeated field option keeps its last value; an input that is also varied keeps the text,
    // but no point uses it.
    for (StudyInput input : kStudyInputs)
      if (option == "--" + OptionName(input)) {
        *InputField(options.study, input) = FieldInput(value);
        known = true;
      }
    if (known) continue;
    if (option == "--vary") {
      if (!ParseVary(value, listSeparator, options, error)) return false;
    } else if (option == "--" + std::string(RowOf(Field::NumParticle).option)) {
      options.study.run.particles = FieldInput(value);
    } else if (option == "--forces") {
      // An empty problem means the list was read into the plan's forces.
      const std::string problem = ReadForceList(value, options.study.run.forces);
      if (!problem.empty()) {
        error = "--forces: " + problem;
        return false;
      }
    } else if (option == "--jobs") {
      // ParseJobs accepts 0 to kMostJobs; 0 means one thread per CPU the process may run on.
      if (!ParseJobs(value, options.study.run.jobs)) {
        error = "--jobs takes 0 to " + std::to_string(kMostJobs) + ", not '" + value + "'";
        return false;
      }
    } else if (option == "--out") {
      options.directory = value;
    } else if (option == "--engine") {
      if (value != "fast" && value != "exact") {
        error = "--engine takes fast or exact, not '" + value + "'";
        return false;
      }
      options.study.run.engine = value == "fast" ? Engine::Fast : Engine::Exact;
    } else if (option == "--seed") {
      // The seed is plain decimal digits within 64 bits; seeded records that the clock is not
      // needed.
      if (!ParseDigits(value, options.study.seed)) {
        error = "--seed takes 0 to 18446744073709551615, not '" + value + "'";
        return false;
      }
      options.seeded = true;
    } else {
      error = "unknown option " + option;
      return false;
    }
  }
  // --help alone passes without an axis so that usage can be shown; otherwise at least one --vary
  // is required.
  if (options.study.axes.empty() && !options.help) {
    error = "nothing to vary: give at least one --vary";
    return false;
  }
  return true;
}

std::string StudyUsage() {
  // Wrapping the first literal in std::string lets the + with VaryNames and the following literals
  // build one string.
  return std::string(
         "usage: velmora-study --vary NAME=V1,V2,... [--vary ...] [--init-position TEXT]\n"
         "                     [--velocity TEXT] [--diameter TEXT] [--density TEXT]\n"
         "                     [--particles TEXT] [--forces LIST] [--seed S] [--jobs N]\n"
         "                     [--engine fast|exact] [--out DIR] [--help]\n"
         "  Runs velmora-batch's ensemble once per point of a grid, writes DIR/study.csv\n"
         "  (one row per point) and draws its figures with velmora-plot-study.\n") +
         "  NAME: " + VaryNames() + "; each V is a field text. The\n"
         "        values are separated by ';' where the decimal separator is ','. The grid is\n"
         "        the product of all --vary, numbered from 1 with the last one changing fastest.\n"
         "  The other options are velmora-batch's; --particles counts per grid point. Every\n"
         "  value, and then every point's set-up, is checked before the first point runs.\n"
         "  --seed S       point g runs with the seed SplitMix64(S, g), recorded in its row;\n"
         "                 without it S comes from the clock and is printed.\n"
         "  --engine E     fast (default) or exact; no point writes trajectory files.\n"
         "  --out DIR      where study.csv and the figures go (default: .), created if missing.\n"
         "  A row runs again alone, to the same fates, as\n"
         "    velmora-batch --no-trajectories --engine ENGINE --seed SEED --particles PARTICLES\n"
         "      --forces FORCES --init-position INIT_POSITION --velocity VELOCITY\n"
         "      --diameter DIAMETER --density DENSITY\n"
         "  with the row's cells (their '.' written ',' where that is the decimal separator).\n"
         "  Ctrl-C stops the study: study.csv keeps the rows of the points done, which\n"
         "  velmora-plot-study DIR/study.csv draws, and no figure is drawn.\n"
         "  Environment: VELMORA_SIMD chooses the fast engine's instruction set, as for\n"
         "  velmora-batch: avx512, avx2, sse4, ssse3 or scalar; unset or empty, the best.\n"
         "  Exit status: 0 done, 1 a run or the figures failed, 2 a bad command line or\n"
         "  VELMORA_SIMD, 130 stopped by Ctrl-C.\n";
}

}  // namespace velmora
