#include "batch/BatchOptions.h"

#include <charconv>
#include <sstream>

namespace velmora {

namespace {

constexpr const char* kForceNames[5] = {"drag", "brownian", "gravity", "saffman", "virtualmass"};

bool ParseForces(const std::string& list, std::array<bool, 5>& forces) {
  forces = {false, false, false, false, false};
  if (list == "none") return true;
  std::stringstream items(list);
  std::string item;
  bool any = false;
  while (std::getline(items, item, ',')) {
    bool known = false;
    for (int i = 0; i < 5; ++i) {
      if (item == kForceNames[i]) {
        forces[i] = true;
        known = true;
      }
    }
    if (!known) return false;
    any = true;
  }
  return any;
}

// Decimal digits only, 0 to 2^64 - 1.
bool ParseSeed(const std::string& text, std::uint64_t& seed) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), seed);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::string BatchUsage() {
  return "usage: velmora-batch [--init-position TEXT] [--velocity TEXT] [--diameter TEXT]\n"
         "                     [--density TEXT] [--particles TEXT] [--forces LIST] [--out DIR]\n"
         "                     [--seed S] [--fates FILE] [--png PREFIX] [--help]\n"
         "  Runs one simulation, writes Output.plt and Outplot.plt in DIR (default: the\n"
         "  current directory) and prints a summary of how the particles ended.\n"
         "  Each TEXT is a field's text as typed in the window (defaults 0.5, 0.5, 1.0, 1000, 100).\n"
         "  LIST: comma list of drag,brownian,gravity,saffman,virtualmass, or none\n"
         "        (default drag,brownian,gravity).\n"
         "  --seed S      take the random seeds from S (0 to 18446744073709551615) instead of\n"
         "                the clock: the same S and inputs give the same files.\n"
         "  --fates FILE  write one CSV row per particle: particle,fate,steps,t_end,x_end,y_end.\n"
         "  --png PREFIX  write the three views as PREFIX-main.png, PREFIX-band.png and\n"
         "                PREFIX-gap.png, as the window shows them after the run.\n"
         "  Relative FILE and PREFIX paths are taken in DIR. Two outputs that are the same\n"
         "  file (by name, link or hard link) are a bad command line.\n"
         "  Exit status: 0 done, 1 the run failed, 2 a bad command line.\n";
}

bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& options,
                       std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") {
      options.help = true;
      continue;
    }
    std::string* target = nullptr;
    if (option == "--init-position") target = &options.initPosition;
    else if (option == "--velocity") target = &options.velocity;
    else if (option == "--diameter") target = &options.diameter;
    else if (option == "--density") target = &options.density;
    else if (option == "--particles") target = &options.particles;
    else if (option == "--out") target = &options.directory;
    else if (option == "--fates") target = &options.fates;
    else if (option == "--png") target = &options.pngPrefix;
    else if (option != "--forces" && option != "--seed") {
      error = "unknown option '" + option + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = "option '" + option + "' needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (option == "--forces") {
      if (!ParseForces(value, options.forces)) {
        error = "unknown force list '" + value + "'";
        return false;
      }
    } else if (option == "--seed") {
      if (!ParseSeed(value, options.seed)) {
        error = "seed '" + value + "' is not an unsigned 64-bit decimal number";
        return false;
      }
      options.seeded = true;
    } else if (value.empty() && (target == &options.fates || target == &options.pngPrefix)) {
      error = "option '" + option + "' needs a file name";
      return false;
    } else {
      *target = value;
    }
  }
  return true;
}

}  // namespace velmora
