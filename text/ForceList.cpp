#include "text/ForceList.h"

namespace velmora {

namespace {

constexpr Force kForces[5] = {Force::Drag, Force::Brownian, Force::Gravity, Force::Saffman,
                              Force::VirtualMass};
constexpr std::string_view kForceNames[5] = {"drag", "brownian", "gravity", "saffman",
                                             "virtualmass"};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string ReadForceNames(const std::vector<std::string>& names, ForceSet& forces) {
  std::string joined;
  for (std::size_t k = 0; k < names.size(); ++k) joined += (k ? "," : "") + names[k];
  forces = ForceSet();
  if (names.empty()) return "no force given (none for no forces)";
  ForceSet seen;
  for (const std::string& name : names) {
    if (name.empty()) return "empty item in " + Quoted(joined);
    if (name == "none") {
      if (names.size() == 1) return {};
      return "'none' stands alone, not in " + Quoted(joined);
    }
    int known = -1;
    for (int f = 0; f < 5; ++f)
      if (name == kForceNames[f]) known = f;
    if (known < 0)
      return "unknown force " + Quoted(name) +
             " (drag, brownian, gravity, saffman, virtualmass or none)";
    if (seen.Has(kForces[known])) return Quoted(name) + " is given twice";
    seen.Set(kForces[known]);
  }
  forces = seen;
  return {};
}

std::string ReadForceList(std::string_view list, ForceSet& forces) {
  if (list.empty()) {
    forces = ForceSet();
    return "no force given (none for no forces)";
  }
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    names.emplace_back(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ReadForceNames(names, forces);
}

}  // namespace velmora
