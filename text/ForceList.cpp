/*
 * Turns force text into a ForceSet and back. ReadForceList splits its text at commas and hands the
 * items to ReadForceNames, which matches each against kForceRows. FormatForceList and
 * ForceNameList walk kForceRows in order to build text. forces is reset to ForceSet() before any
 * check, so every error leaves it reset.
 */
#include "text/ForceList.h"

namespace velmora {

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

std::string ReadForceNames(const std::vector<std::string>& names, ForceSet& forces) {
  std::string joined;
  // joined exists only to quote the whole list in messages: the names {"drag", ""} become 'drag,'.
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
    const ForceRow* known = nullptr;
    for (const ForceRow& row : kForceRows)
      if (name == row.name) known = &row;
    if (!known)
      return "unknown force " + Quoted(name) + " (" + ForceNameList(", ", ", ") + " or none)";
    if (seen.Has(known->force)) return Quoted(name) + " is given twice";
    seen.Set(known->force);
  }
  // seen reaches forces only once every name has passed, so an error after valid names still
  // returns forces reset.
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
    // With npos, substr takes the rest. So "drag," yields "drag" and an empty item, which
    // ReadForceNames rejects.
    names.emplace_back(list.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ReadForceNames(names, forces);
}

std::string FormatForceList(ForceSet forces) {
  std::string text;
  for (const ForceRow& row : kForceRows)
    if (forces.Has(row.force)) text += (text.empty() ? "" : ",") + std::string(row.name);
  // An empty set writes "none", which ReadForceList reads back as no forces.
  return text.empty() ? "none" : text;
}

std::string ForceNameList(std::string_view separator, std::string_view lastSeparator) {
  std::string text;
  for (std::size_t k = 0; k < kForceCount; ++k) {
    // lastSeparator goes only before the item at kForceCount - 1.
    if (k > 0) text += k + 1 == kForceCount ? lastSeparator : separator;
    text += kForceRows[k].name;
  }
  return text;
}

}  // namespace velmora
