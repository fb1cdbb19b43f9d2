/*
 * Turns the runner's argument list into BatchOptions, checks the rules that span several options,
 * and turns the result into the EnsemblePlan a run follows. ParseBatchOptions walks the arguments
 * once, filling field texts, file targets and study settings, then checks combinations such as a
 * merge's needs after the loop. EnsemblePlanOf copies only what was given, so the plan's own
 * defaults stand for the rest. BatchUsage builds the help from the same field rows and force names
 * the parser accepts, so the defaults and names it lists follow those tables.
 */
#include "batch/BatchOptions.h"

#include <charconv>

#include "run/FatesTable.h"
#include "run/Jobs.h"
#include "text/ForceList.h"

namespace velmora {

namespace {

// Decimal digits only, 0 to 2^64 - 1.
bool ParseSeed(const std::string& text, std::uint64_t& seed) {
  // The digit check refuses a sign, blanks or an empty text before from_chars sees them;
  // from_chars then refuses overflow, so "18446744073709551616" gives result_out_of_range and
  // false.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), seed);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A particle number or a count of threads: decimal digits only, within int.
bool ParseCount(const std::string& text, int& value) {
  // Same rule as ParseSeed but within int: "2147483648" overflows and fails; "0" passes here, and
  // ParseRange refuses it as a first particle.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "A:B" with 1 <= A <= B; the run's N is not known yet.
std::string ParseRange(const std::string& text, ParticleRange& range) {
  // "3:10" gives first 3 and last 10. "3:" and ":10" fail because an empty side has no digits,
  // "1:2:3" fails because "2:3" is not all digits, and "0:4" fails on first < 1. range may be
  // partly written before a failure.
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || !ParseCount(text.substr(0, colon), range.first) ||
      !ParseCount(text.substr(colon + 1), range.last) || range.first < 1)
    return "range '" + text + "' is not A:B with particle numbers from 1";
  // "7:3" gets here with both numbers read and is refused; "4:4" passes as a one-particle range.
  // An empty string means success, and the caller tests it with empty().
  if (range.first > range.last) return "range " + text + " starts after its end";
  return {};
}

// The fields' texts at start, in the window's order: "0.5, 0.5, 1.0, 1000, 100".
std::string FieldDefaultsText() {
  std::string text;
  // The rows' default texts are joined by ", " in kFieldRows order, with no separator before the
  // first.
  for (const FieldRow& row : kFieldRows)
    text += (text.empty() ? "" : ", ") + std::string(row.defaultText);
  return text;
}

// Where a field's text goes.
std::optional<std::string>& FieldText(BatchOptions& options, Field field) {
  // NumParticle breaks out to the particles slot after the switch, so every Field value has a slot
  // and a reference into options is always returned.
  switch (field) {
    case Field::InitPosition: return options.initPosition;
    case Field::Velocity: return options.velocity;
    case Field::DiameterEdit: return options.diameter;
    case Field::DensityEdit: return options.density;
    case Field::NumParticle: break;
  }
  return options.particles;
}

}  // namespace

std::string BatchUsage() {
  // The field defaults, force names, default force set and fates columns are filled in from the
  // functions that define them, not written as fixed words.
  return std::string(
         "usage: velmora-batch [--init-position TEXT] [--velocity TEXT] [--diameter TEXT]\n"
         "                     [--density TEXT] [--particles TEXT] [--forces LIST] [--out DIR]\n"
         "                     [--engine exact|fast] [--seed S] [--range A:B] [--jobs N]\n"
         "                     [--no-trajectories] [--fates FILE] [--png PREFIX] [--help]\n"
         "       velmora-batch --merge-fates OUT --particles TEXT [options] IN...\n"
         "  Runs one simulation, writes Output.plt and Outplot.plt in DIR (default: the\n"
         "  current directory) and prints a summary of how the particles ended.\n") +
         "  Each TEXT is a field's text as typed in the window (defaults " +
         FieldDefaultsText() + ").\n"
         "  LIST: names from " + ForceNameList(", ", " and ") + ", each at most\n"
         "        once, joined by ',' without blanks; or none alone (default\n"
         "        " + FormatForceList(ForceSet::Defaults()) + ").\n"
         "  --engine E    exact (default): the window's engine, its arithmetic and random\n"
         "                numbers bit for bit. fast: the same model in double precision,\n"
         "                vectorised, its Brownian numbers from Philox4x32-10 keyed by the\n"
         "                seed, the particle and the step; it needs --no-trajectories, and\n"
         "                without --seed it takes S from the clock. Its summary ends with\n"
         "                the line 'seed S'; its --png draws PREFIX-band.png and\n"
         "                PREFIX-gap.png from the first 100 particles after the run, and\n"
         "                no PREFIX-main.png.\n"
         "  --seed S      take the random seeds from S (0 to 18446744073709551615) instead of\n"
         "                the clock: force evaluation j of particle i takes the seed of key\n"
         "                (i - 1) * 2^17 + j, so the same S and inputs give the same particles\n"
         "                however the run is split.\n"
         "  --range A:B   run only particles A to B (1 <= A <= B <= N) of the N-particle run;\n"
         "                the files then hold only theirs, so the files of the ranges of a\n"
         "                split, joined in order, are those of the whole run.\n"
         "  --jobs N      trace the particles on N threads, 0 to 1024 (default 1; 0: one per\n"
         "                CPU the process may run on); every output is the same for every N.\n"
         "  --no-trajectories  write neither Output.plt nor Outplot.plt; PREFIX-main.png is\n"
         "                then the main view as drawn live, not refitted.\n"
         "  --fates FILE  write one CSV row per particle:\n"
         "                " + FatesColumnNames() + ".\n"
         "  --png PREFIX  write the three views as PREFIX-main.png, PREFIX-band.png and\n"
         "                PREFIX-gap.png, as the window shows them after the run.\n"
         "  --merge-fates OUT  run nothing: join the fates files IN... of a split run into OUT\n"
         "                and print the summary of the whole run, as the run with the same\n"
         "                options prints it but for the diffusion lines, which a fates file\n"
         "                cannot give. It needs the run's --particles N, and takes its\n"
         "                --init-position (default " + DefaultFieldText(Field::InitPosition) +
         "): every particle from 1 to N must be\n"
         "                there once, each row's y_max and y_min on either side of the\n"
         "                release height. A fates file names neither engine nor seed: the\n"
         "                line 'seed S' only repeats the options --engine fast --seed S.\n"
         "                OUT is written only once every input has been read and checked,\n"
         "                and replaced whole: a merge that fails, or that Ctrl-C ends at\n"
         "                once with status 130, leaves OUT as it was.\n"
         "  With Brownian motion on and a plate velocity of 0 the summary adds diffusion_x and\n"
         "  diffusion_y (m^2/s), u_square and v_square (m^2/s^2, from 10 relaxation times after\n"
         "  each release on), each with its standard error; '-' where there is none (no\n"
         "  estimate from fewer than two windows, no error of D from fewer than three).\n"
         "  Ctrl-C stops the run after the particles in flight and closes the files\n"
         "  complete. A second Ctrl-C ends it at once with status 130 and removes the\n"
         "  fates file and the trajectory files it was writing.\n"
         "  Relative FILE, PREFIX, OUT and IN paths are taken in DIR. Two outputs that are the\n"
         "  same file (by name, link or hard link) are a bad command line.\n"
         "  Environment: VELMORA_SIMD chooses the fast engine's instruction set: avx512,\n"
         "  avx2, sse4, ssse3 or scalar (no SIMD); unset or empty, the best the processor\n"
         "  has. One the processor lacks, or an unknown word, is refused with status 2.\n"
         "  Exit status: 0 done, 1 the run or the merge failed (an input unreadable, a row at\n"
         "  odds with --particles or --init-position, particles missing or twice), 2 a bad\n"
         "  command line or VELMORA_SIMD, 130 ended by a second Ctrl-C (a merge: the first).\n";
}

// Optional texts reach the plan only when given, and seed and range only when their flags are set.
// The merge options are not copied.
EnsemblePlan EnsemblePlanOf(const BatchOptions& options) {
  EnsemblePlan plan;
  if (options.initPosition) plan.initPosition = *options.initPosition;
  if (options.velocity) plan.velocity = *options.velocity;
  if (options.diameter) plan.diameter = *options.diameter;
  if (options.density) plan.density = *options.density;
  if (options.particles) plan.particles = *options.particles;
  plan.forces = options.forces;
  plan.engine = options.engine;
  if (options.seeded) plan.seed = options.seed;
  if (options.ranged) plan.range = options.range;
  plan.jobs = options.jobs;
  plan.directory = options.directory;
  // The options keep the switch as typed; the plan takes its positive sense.
  plan.trajectories = !options.noTrajectories;
  plan.fates = options.fates;
  plan.pngPrefix = options.pngPrefix;
  return plan;
}

bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& options,
                       std::string& error) {
  // Arguments are read left to right, and an option that takes a value consumes the next argument
  // whatever it starts with, so after --out the text "-x" becomes the directory.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // --help only sets a flag and parsing goes on, so a later bad option is still reported.
    if (option == "--help" || option == "-h") {
      options.help = true;
      continue;
    }
    if (option == "--no-trajectories") {
      options.noTrajectories = true;
      continue;
    }
    // Any argument not starting with '-' is a merge input. The empty string also lands here, since
    // rfind finds no '-' in it, and is refused.
    if (option.rfind("-", 0) != 0) {  // a fates file to merge
      if (option.empty()) {
        error = "a fates file to merge needs a name";
        return false;
      }
      options.mergeInputs.push_back(option);
      continue;
    }
    std::string* target = nullptr;
    std::optional<std::string>* field = nullptr;
    // A field option is matched as "--" plus the row's option name, so each row in kFieldRows
    // brings its own option.
    for (const FieldRow& row : kFieldRows)
      if (option == "--" + std::string(row.option)) field = &FieldText(options, row.field);
    if (field) {
      // a field's text, kept as typed
    } else if (option == "--out") {
      target = &options.directory;
    } else if (option == "--fates") {
      target = &options.fates;
    } else if (option == "--png") {
      target = &options.pngPrefix;
    } else if (option == "--merge-fates") {
      target = &options.mergeFates;
    } else if (option != "--forces" && option != "--seed" && option != "--range" &&
               option != "--jobs" && option != "--engine") {
      error = "unknown option '" + option + "'";
      return false;
    }
    // Every option that gets this far takes a value, so one left at the end of the list is
    // refused.
    if (i + 1 >= args.size()) {
      error = "option '" + option + "' needs a value";
      return false;
    }
    // When an option repeats, its later value replaces the earlier one for fields, targets, seed,
    // range, jobs and engine.
    const std::string& value = args[++i];
    if (option == "--forces") {
      // ReadForceList returns an empty text when the list is accepted; otherwise its reason is
      // passed on after the option's name.
      const std::string problem = ReadForceList(value, options.forces);
      if (!problem.empty()) {
        error = "--forces: " + problem;
        return false;
      }
    } else if (option == "--seed") {
      if (!ParseSeed(value, options.seed)) {
        error = "seed '" + value + "' is not an unsigned 64-bit decimal number";
        return false;
      }
      options.seeded = true;
    } else if (option == "--range") {
      error = ParseRange(value, options.range);
      if (!error.empty()) return false;
      options.ranged = true;
    } else if (option == "--jobs") {
      // The error message quotes kMostJobs as the upper bound; 0 is kept as given and stands for
      // one thread per usable CPU.
      if (!ParseJobs(value, options.jobs)) {
        error = "jobs '" + value + "' is not a number of threads from 0 to " +
                std::to_string(kMostJobs);
        return false;
      }
    } else if (option == "--engine") {
      if (value == "exact") {
        options.engine = Engine::Exact;
      } else if (value == "fast") {
        options.engine = Engine::Fast;
      } else {
        error = "engine '" + value + "' is not exact or fast";
        return false;
      }
    } else if (value.empty() && (target == &options.fates || target == &options.pngPrefix ||
                                 target == &options.mergeFates)) {
      error = "option '" + option + "' needs a file name";
      return false;
    } else if (field) {
      *field = value;
    } else {
      *target = value;
    }
  }
  // Stray names without --merge-fates are reported as an unknown option, using the first of them.
  if (options.mergeFates.empty() && !options.mergeInputs.empty()) {
    error = "unknown option '" + options.mergeInputs.front() + "'";
    return false;
  }
  // A merge runs no engine, so it writes no trajectories whichever it names.
  if (options.engine == Engine::Fast && !options.noTrajectories && options.mergeFates.empty()) {
    error = "--engine fast writes no trajectory files: it needs --no-trajectories";
    return false;
  }
  // These checks run after the loop, so where --engine, --no-trajectories, --range and --particles
  // stand on the command line does not change the outcome.
  if (!options.mergeFates.empty()) {
    if (options.mergeInputs.empty()) {
      error = "--merge-fates needs the fates files to merge";
      return false;
    }
    // A merge reads whole runs' files, so a --range here is refused rather than ignored.
    if (options.ranged) {
      error = "--merge-fates joins whole runs; --range belongs to the runs it joins";
      return false;
    }
    // The default count would pass a merge of a 100-particle run whatever the files hold.
    if (!options.particles) {
      error = "--merge-fates needs the run's --particles";
      return false;
    }
  }
  return true;
}

}  // namespace velmora
