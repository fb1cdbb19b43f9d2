// A plan's field texts converted once into the numbers its run uses. The headless front ends
// resolve a plan once and the run, its threads and whatever reads its results afterwards take
// the numbers from here. A text that is no number keeps its error, which is thrown only where
// the run first needs that value, as the window's run meets it: a plate velocity that is no
// number fails at the first step that drag or lift takes, and never where both are off.
// (The window itself converts its fields at every use.)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "model/Errors.h"
#include "model/RunHost.h"
#include "run/EnsemblePlan.h"

namespace velmora {

// A field's text that is not a number, with the field it came from, so that a front end can
// name its option; what() is the window's message unchanged.
class FieldConvertError : public ConvertError {
 public:
  FieldConvertError(Field field, const std::string& message)
      : ConvertError(message), m_field(field) {}
  Field WhichField() const noexcept { return m_field; }

 private:
  Field m_field;
};

// One field as converted once: its number, or the message its text gave.
class ResolvedField {
 public:
  // The particle count by ParseIntegerField, the other fields by ParseRealField with their
  // separator (FieldInput::Separator).
  ResolvedField(Field field, const FieldInput& input, char userSeparator);

  bool IsNumber() const { return !m_error; }
  // The number; a text that is none throws its FieldConvertError at each call.
  long double Real() const;
  std::int32_t Integer() const;

 private:
  void ThrowIfNoNumber() const;

  Field m_field;
  long double m_real = 0;
  std::int32_t m_integer = 0;
  std::optional<std::string> m_error;
};

// A plan and its five fields, converted once with the user's separator of that moment.
class ResolvedPlan {
 public:
  ResolvedPlan(EnsemblePlan plan, char userSeparator);

  const EnsemblePlan& Plan() const { return m_plan; }
  char Separator() const { return m_separator; }
  const ResolvedField& operator[](Field field) const {
    return m_fields[static_cast<int>(field)];
  }

 private:
  EnsemblePlan m_plan;
  char m_separator;
  std::array<ResolvedField, 5> m_fields;  // in Field order
};

// The time step and the relaxation time (s) as the run's set-up and its force model form them
// from the diameter and the density, for the summary, once the set-up has read both. The
// relaxation time is none where it leaves the double range (a run whose particles take no
// step can have such a density).
struct ParticleTimes {
  double timeStep = 0;
  std::optional<double> tau;
};
ParticleTimes ParticleTimesOf(const ResolvedPlan& plan);

}  // namespace velmora
