#include "run/FatesTable.h"

#include <charconv>

#include "text/ShortestDecimal.h"

namespace velmora {

namespace {

constexpr ParticleFate kFates[4] = {ParticleFate::LowerPlate, ParticleFate::UpperPlate,
                                    ParticleFate::TimeLimit, ParticleFate::XLimit};

// The next comma-separated field of text, which loses it and its comma.
std::string_view NextField(std::string_view& text) {
  const std::size_t comma = text.find(',');
  const std::string_view field = text.substr(0, comma);
  text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  return field;
}

template <typename Number>
bool ParseNumber(std::string_view field, Number& value) {
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  return !field.empty() && result.ec == std::errc() && result.ptr == field.data() + field.size();
}

}  // namespace

std::string FatesHeader() { return "particle,fate,steps,t_end,x_end,y_end,y_max,y_min\r\n"; }

std::string FatesRow(int i, const ParticleEnd& end) {
  std::string row = std::to_string(i) + ',' + FateName(end.fate) + ',' + std::to_string(end.steps);
  for (double value : {end.t, end.x, end.y, end.yMax, end.yMin})
    row += ',' + ShortestDecimal(value);
  return row + "\r\n";
}

bool ParseFatesRow(std::string_view row, int& i, ParticleEnd& end) {
  const std::string_view whole = row;
  if (row.size() < 2 || row.substr(row.size() - 2) != "\r\n") return false;
  row.remove_suffix(2);
  if (!ParseNumber(NextField(row), i)) return false;
  const std::string_view fate = NextField(row);
  bool known = false;
  for (ParticleFate f : kFates) {
    if (fate == FateName(f)) {
      end.fate = f;
      known = true;
    }
  }
  if (!known || !ParseNumber(NextField(row), end.steps)) return false;
  for (double* value : {&end.t, &end.x, &end.y, &end.yMax, &end.yMin})
    if (!ParseNumber(NextField(row), *value)) return false;
  // Whatever reads back the same but is written otherwise ("+1", "1.50", a field more) is
  // no row of ours.
  return row.empty() && FatesRow(i, end) == whole;
}

}  // namespace velmora
