/*
 * Converts each of a plan's five field texts once, when it is constructed, keeping either the
 * number or the conversion message. The accessors turn a kept message into a FieldConvertError
 * tagged with its field, at every call. ResolvedPlan stores the fields in an array indexed by the
 * Field enum's value. ParticleTimesOf derives the time step and relaxation time from the resolved
 * diameter and density.
 */
#include "run/ResolvedPlan.h"

#include <utility>

#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"
#include "model/Particle.h"
#include "text/FieldConversion.h"

namespace velmora {

ResolvedField::ResolvedField(Field field, const FieldInput& input, char userSeparator)
    : m_field(field) {
  try {
    if (field == Field::NumParticle) {
      m_integer = ParseIntegerField(input.Text());
      // The count is also kept as a real, so Real answers for every field.
      m_real = m_integer;
    } else {
      m_real = ParseRealField(input.Text(), input.Separator(userSeparator));
    }
  } catch (const ConvertError& e) {
    m_error = e.what();
  }
}

void ResolvedField::ThrowIfNoNumber() const {
  if (m_error) throw FieldConvertError(m_field, *m_error);
}

long double ResolvedField::Real() const {
  ThrowIfNoNumber();
  return m_real;
}

std::int32_t ResolvedField::Integer() const {
  ThrowIfNoNumber();
  return m_integer;
}

ResolvedPlan::ResolvedPlan(EnsemblePlan plan, char userSeparator)
    : m_plan(std::move(plan)),
      m_separator(userSeparator),
      m_fields{ResolvedField(Field::InitPosition, m_plan.initPosition, userSeparator),
               ResolvedField(Field::Velocity, m_plan.velocity, userSeparator),
               ResolvedField(Field::DiameterEdit, m_plan.diameter, userSeparator),
               ResolvedField(Field::DensityEdit, m_plan.density, userSeparator),
               ResolvedField(Field::NumParticle, m_plan.particles, userSeparator)} {
  // Indexed by Field.
  static_assert(static_cast<int>(Field::InitPosition) == 0 &&
                static_cast<int>(Field::Velocity) == 1 &&
                static_cast<int>(Field::DiameterEdit) == 2 &&
                static_cast<int>(Field::DensityEdit) == 3 &&
                static_cast<int>(Field::NumParticle) == 4);
}

ParticleTimes ParticleTimesOf(const ResolvedPlan& plan) {
  // Flags left up by the run are no error of these.
  ClearFloatingPointErrors();
  const double d = DiameterMetres(plan[Field::DiameterEdit].Real());
  const long double density = plan[Field::DensityEdit].Real();
  ParticleTimes times;
  times.timeStep = TimeStep(d, density);
  try {
    // Only tau can stay empty, and only on a MathError. Errors from TimeStep, or from a field that
    // is no number, propagate to the caller.
    times.tau = RelaxationTime(d, Store(density));
  } catch (const MathError&) {
    // Beyond the double range: the force model would fail on it at a first step.
  }
  return times;
}

}  // namespace velmora
