/*
 * Writes and reads back the fates file's text, cell by cell through kFatesColumns. FatesRow turns
 * each cell into text by its FatesCell kind, joined by commas and ended by CR LF. ParseFatesRow
 * splits a row the same way and reads each cell into a ParticleEnd. It then writes the row again
 * and accepts it only when that text matches byte for byte.
 */
#include "run/FatesTable.h"

#include <charconv>

#include "text/ShortestDecimal.h"

namespace velmora {

namespace {

// The fates ReadCell matches a name against; a name not among these four makes the row unreadable.
constexpr ParticleFate kFates[4] = {ParticleFate::LowerPlate, ParticleFate::UpperPlate,
                                    ParticleFate::TimeLimit, ParticleFate::XLimit};

// The next comma-separated field of text, which loses it and its comma.
std::string_view NextField(std::string_view& text) {
  const std::size_t comma = text.find(',');
  const std::string_view field = text.substr(0, comma);
  // With no comma, the field is the rest of the text, which is left empty, so the last column ends
  // the row.
  text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  return field;
}

template <typename Number>
bool ParseNumber(std::string_view field, Number& value) {
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  // Refuses text left after the number: "12x" stops at x and fails.
  return !field.empty() && result.ec == std::errc() && result.ptr == field.data() + field.size();
}

std::string CellText(const FatesColumn& column, const ParticleEnd& end) {
  switch (column.cell) {
    case FatesCell::Particle: return std::to_string(static_cast<int>(end.*column.integer));
    case FatesCell::Fate: return FateName(end.fate);
    case FatesCell::Count: return std::to_string(end.*column.integer);
    case FatesCell::Real: break;
  }
  return ShortestDecimal(end.*column.real);
}

bool ReadCell(const FatesColumn& column, std::string_view field, ParticleEnd& end) {
  switch (column.cell) {
    case FatesCell::Particle: {
      int i;
      if (!ParseNumber(field, i)) return false;
      // Read as an int, so a particle number beyond the int range fails to parse.
      end.*column.integer = i;
      return true;
    }
    case FatesCell::Fate:
      for (ParticleFate f : kFates) {
        if (field == FateName(f)) {
          end.fate = f;
          return true;
        }
      }
      return false;
    case FatesCell::Count: return ParseNumber(field, end.*column.integer);
    case FatesCell::Real: break;
  }
  return ParseNumber(field, end.*column.real);
}

}  // namespace

std::string FatesColumnNames() {
  std::string names;
  for (const FatesColumn& column : kFatesColumns) {
    if (!names.empty()) names += ',';
    names += column.name;
  }
  return names;
}

std::string FatesHeader() { return FatesColumnNames() + "\r\n"; }

std::string FatesRow(const ParticleEnd& end) {
  std::string row;
  for (const FatesColumn& column : kFatesColumns) {
    // Every column but the first is preceded by a comma.
    if (&column != kFatesColumns) row += ',';
    row += CellText(column, end);
  }
  return row + "\r\n";
}

bool ParseFatesRow(std::string_view row, ParticleEnd& end) {
  // Kept because row is consumed field by field, and the final check compares against the original
  // text.
  const std::string_view whole = row;
  if (row.size() < 2 || row.substr(row.size() - 2) != "\r\n") return false;
  row.remove_suffix(2);
  for (const FatesColumn& column : kFatesColumns)
    if (!ReadCell(column, NextField(row), end)) return false;
  // Whatever reads back the same but is written otherwise ("+1", "1.50", a field more) is
  // no row of ours.
  return row.empty() && FatesRow(end) == whole;
}

}  // namespace velmora
