#include "run/EnsembleHost.h"

#include <algorithm>
#include <limits>

#include "model/Constants.h"

namespace velmora {

namespace {

// The progress is reported every this many steps and at each release: an increment and a
// test per step.
constexpr long kReportMask = 1023;
// A particle's share of the run is counted in steps against the most it can take.
constexpr double kMostStepsPerParticle = kStepsPerParticle + 1;

}  // namespace

bool ReportsDiffusion(const ResolvedPlan& plan) {
  if (!plan.Plan().forces.Has(Force::Brownian)) return false;
  // A plate velocity that is no number is not 0.
  const ResolvedField& velocity = plan[Field::Velocity];
  return velocity.IsNumber() && velocity.Real() == 0;
}

EnsembleHost::EnsembleHost(const ResolvedPlan& plan, const EnsembleSinks* sinks)
    : m_plan(plan),
      m_sinks(sinks),
      m_reports(sinks && sinks->progress),
      m_first(plan.Plan().range ? plan.Plan().range->first : 1),
      m_last(plan.Plan().range ? plan.Plan().range->last : std::numeric_limits<int>::max()) {}

// The plan never changes during a run, so its texts were converted once; a text that is not
// a number fails at every use, as in the window.
long double EnsembleHost::RealField(Field field) { return m_plan[field].Real(); }

std::int32_t EnsembleHost::IntegerField(Field field) { return m_plan[field].Integer(); }

bool EnsembleHost::ForceChecked(Force force) { return m_plan.Plan().forces.Has(force); }

bool EnsembleHost::RunFlag() {
  return !(m_sinks && m_sinks->stopRequested && m_sinks->stopRequested());
}

// The run's end, where this host traced its particles: each released one is done. The host
// of a run on threads releases none; the threads' counts have reported its end.
void EnsembleHost::SetProgressVisible(bool visible) {
  if (m_reports && !visible && m_released > 0) Report(static_cast<double>(m_released));
}

// The progress counts the particles of the range that runs, from its first.
void EnsembleHost::SetProgressPosition(int position) {
  m_released = position - m_first + 1;
  m_inParticle = 0;
  if (m_reports) Report(static_cast<double>(m_released - 1));
}

void EnsembleHost::ProcessEvents() {
  if (!m_reports) return;
  ++m_inParticle;
  if ((++m_steps & kReportMask) == 0)
    Report(m_released - 1 + std::min(1.0, m_inParticle / kMostStepsPerParticle));
}

void EnsembleHost::DoSetProgressMax(int maximum) {
  const std::int64_t last = std::min<std::int64_t>(maximum, m_last);
  m_particles = std::max<std::int64_t>(0, last - m_first + 1);
}

void EnsembleHost::Report(double particlesDone) {
  m_sinks->progress({m_particles, m_steps, particlesDone});
}

}  // namespace velmora
