// The fates file's text: a CSV with a header and one row per released particle, CR LF
// line ends, numbers in the shortest form that reads back as the same double. Its columns
// are the rows of kFatesColumns: the header, the writer, the merge's reader and Python's
// arrays all walk that table, so a new column is one row there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/TrajectoryRun.h"

namespace velmora {

// How a column's cells are written and read back, and what Python's arrays hold of them.
enum class FatesCell {
  Particle,  // the particle's number, an int in the run (it reaches 2^31 - 1)
  Fate,      // the fate's name (FateName)
  Count,     // a 64-bit integer
  Real,      // a double, in the shortest text that reads back as the same double
};

struct FatesColumn {
  std::string_view name;                         // in the header and Python's dtype
  FatesCell cell;
  std::int64_t ParticleEnd::*integer = nullptr;  // its member, for Particle and Count
  double ParticleEnd::*real = nullptr;           // its member, for Real
  std::string_view unit = {};                    // of a Real: "s", "m"
};

constexpr FatesColumn ParticleColumn(std::string_view name, std::int64_t ParticleEnd::*member) {
  return {name, FatesCell::Particle, member};
}
constexpr FatesColumn FateColumn(std::string_view name) { return {name, FatesCell::Fate}; }
constexpr FatesColumn CountColumn(std::string_view name, std::int64_t ParticleEnd::*member) {
  return {name, FatesCell::Count, member};
}
constexpr FatesColumn RealColumn(std::string_view name, double ParticleEnd::*member,
                                 std::string_view unit) {
  return {name, FatesCell::Real, nullptr, member, unit};
}

// The columns in their order in the file and in Python's arrays.
inline constexpr FatesColumn kFatesColumns[] = {
    ParticleColumn("particle", &ParticleEnd::particle),
    FateColumn("fate"),
    CountColumn("steps", &ParticleEnd::steps),
    RealColumn("t_end", &ParticleEnd::t, "s"),
    RealColumn("x_end", &ParticleEnd::x, "m"),
    RealColumn("y_end", &ParticleEnd::y, "m"),
    RealColumn("y_max", &ParticleEnd::yMax, "m"),
    RealColumn("y_min", &ParticleEnd::yMin, "m"),
};

// The longest fate name (lower_plate, upper_plate): Python's arrays hold it in UCS-4.
constexpr std::size_t kLongestFateName = 11;

// The longest text of a cell: -2147483648, a fate's name, -9223372036854775808, and a
// double's sign, 17 digits, point and three-digit exponent (-2.2250738585072014e-308).
constexpr std::size_t LongestCell(FatesCell cell) {
  switch (cell) {
    case FatesCell::Particle: return 11;
    case FatesCell::Fate: return kLongestFateName;
    case FatesCell::Count: return 20;
    case FatesCell::Real: break;
  }
  return 24;
}

// Each cell at its longest, the commas between them and the line end: no row FatesRow
// writes is longer, so a reader may refuse a longer line without reading it whole.
constexpr std::size_t kLongestFatesRow = [] {
  std::size_t longest = 0;
  for (const FatesColumn& column : kFatesColumns) longest += LongestCell(column.cell) + 1;
  return longest - 1 + 2;
}();

// A cell's type in Python's fates arrays (numpy's spelling), and its bytes there.
constexpr std::string_view NumpyType(FatesCell cell) {
  static_assert(kLongestFateName == 11, "the fate's numpy type names its length");
  switch (cell) {
    case FatesCell::Particle:
    case FatesCell::Count: return "<i8";
    case FatesCell::Fate: return "<U11";
    case FatesCell::Real: break;
  }
  return "<f8";
}
constexpr std::size_t NumpyBytes(FatesCell cell) {
  return cell == FatesCell::Fate ? 4 * kLongestFateName : 8;
}

// "particle,fate,steps,t_end,x_end,y_end,y_max,y_min".
std::string FatesColumnNames();
// The column names and the line end.
std::string FatesHeader();

// The row of the particle that ended as end says (its number is end.particle).
std::string FatesRow(const ParticleEnd& end);

// Reads a row that FatesRow wrote, line end included, back into end's columns; false for
// any other text, so that a row taken over verbatim is one the run itself would have
// written.
bool ParseFatesRow(std::string_view row, ParticleEnd& end);

}  // namespace velmora
