// The run's vocabulary: its forces and its fields, each a row of one table. The window, the
// command-line runner, the study, the Python module and the tests take names, captions and
// defaults from here, so a new term is its row, its function and the engines' use of it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace velmora {

enum class Force { Drag, Brownian, Gravity, Saffman, VirtualMass };
enum class Field { InitPosition, Velocity, DiameterEdit, DensityEdit, NumParticle };

// Who takes a force: the window (a switch), and each engine.
enum ForceTaker : unsigned {
  kTakenByWindow = 1u << 0,
  kTakenByExact = 1u << 1,
  kTakenByFast = 1u << 2,
  kTakenByAnalytic = 1u << 3,
  kTakenByAll = kTakenByWindow | kTakenByExact | kTakenByFast | kTakenByAnalytic,
};

struct ForceRow {
  Force force;
  const char* name;        // in --forces and Python
  const char* caption;     // the window's switch; none for a term the window lacks
  const char* objectName;  // the switch's object name
  bool checked;            // the window's first state, and the headless default
  int evaluation;          // place in the force model's fixed order (rounding depends on it)
  unsigned takers;         // ForceTaker bits
};

// In Force order, which is the window's order of the switches and of every force list.
inline constexpr ForceRow kForceRows[] = {
    {Force::Drag, "drag", "Drag", "Drag", true, 0, kTakenByAll},
    {Force::Brownian, "brownian", "Brownian", "Brownian", true, 3, kTakenByAll},
    {Force::Gravity, "gravity", "Gravity", "Gravity", true, 1, kTakenByAll},
    {Force::Saffman, "saffman", "Saffman", "Saffman", false, 2, kTakenByAll},
    {Force::VirtualMass, "virtualmass", "Virtual Mass", "VirtualMass", false, 4, kTakenByAll},
};
inline constexpr std::size_t kForceCount = std::size(kForceRows);

struct FieldRow {
  Field field;
  const char* option;       // the runner's and the study's option, without "--"
  const char* keyword;      // Python's keyword and the study table's column
  const char* defaultText;  // as the window shows it at start, with '.'
  const char* unit;         // as the field is typed; "" for a count
  const char* objectName;   // the window's edit field
};

// In Field order, the window's order of the fields.
inline constexpr FieldRow kFieldRows[] = {
    {Field::InitPosition, "init-position", "init_position", "0.5", "ratio of the gap",
     "InitPosition"},
    {Field::Velocity, "velocity", "velocity", "0.5", "m/s", "Velocity"},
    {Field::DiameterEdit, "diameter", "diameter", "1.0", "µm", "DiameterEdit"},
    {Field::DensityEdit, "density", "density", "1000", "kg/m^3", "DensityEdit"},
    {Field::NumParticle, "particles", "particles", "100", "", "NumParticle"},
};
inline constexpr std::size_t kFieldCount = std::size(kFieldRows);

constexpr const ForceRow& RowOf(Force force) { return kForceRows[static_cast<int>(force)]; }
constexpr const FieldRow& RowOf(Field field) { return kFieldRows[static_cast<int>(field)]; }

// The rows stand in enum order, so RowOf is an index.
constexpr bool RowsInEnumOrder() {
  for (std::size_t k = 0; k < kForceCount; ++k)
    if (static_cast<std::size_t>(kForceRows[k].force) != k) return false;
  for (std::size_t k = 0; k < kFieldCount; ++k)
    if (static_cast<std::size_t>(kFieldRows[k].field) != k) return false;
  return true;
}
static_assert(RowsInEnumOrder(), "kForceRows and kFieldRows follow their enums");

// What the user first sees: the fields' texts (with '.', as typed) and the switches that
// start checked. The window, the command-line runner and the tests all start from these.
constexpr const char* DefaultFieldText(Field field) { return RowOf(field).defaultText; }
constexpr bool DefaultForceChecked(Force force) { return RowOf(force).checked; }

// A default text as a number, for code below the text conversion (the fast engine's
// inputs): its digits as an integer over a power of ten, one division of exact operands
// and so rounded once, as ParseRealField rounds the same text. Digits and one '.' only.
constexpr long double DefaultFieldNumber(Field field) {
  long double digits = 0, scale = 1;
  bool fraction = false;
  for (const char* c = DefaultFieldText(field); *c; ++c) {
    if (*c == '.') {
      fraction = true;
      continue;
    }
    digits = digits * 10 + (*c - '0');
    if (fraction) scale *= 10;
  }
  return digits / scale;
}

// The force switches of a run, one bit per Force.
class ForceSet {
 public:
  constexpr ForceSet() = default;
  constexpr ForceSet(std::initializer_list<Force> on) {
    for (Force force : on) Set(force);
  }
  // The switches that start checked.
  static constexpr ForceSet Defaults() {
    ForceSet set;
    for (const ForceRow& row : kForceRows) set.Set(row.force, row.checked);
    return set;
  }

  constexpr bool Has(Force force) const { return (m_bits & Bit(force)) != 0; }
  constexpr ForceSet& Set(Force force, bool on = true) {
    m_bits = on ? (m_bits | Bit(force)) : (m_bits & ~Bit(force));
    return *this;
  }
  friend constexpr bool operator==(ForceSet, ForceSet) = default;

 private:
  static constexpr unsigned Bit(Force force) { return 1u << static_cast<int>(force); }
  unsigned m_bits = 0;
};

}  // namespace velmora
