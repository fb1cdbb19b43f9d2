// A run's RunHost with no window: the fields and switches come from the ensemble's
// resolved plan, the run flag from its stop request, and the progress goes to its sink.
#pragma once

#include <cstdint>
#include <string>

#include "model/Errors.h"
#include "model/RunHost.h"
#include "run/EnsemblePlan.h"
#include "run/ResolvedPlan.h"

namespace velmora {

class EnsembleHost : public RunHost {
 public:
  // plan: the run's fields as converted once, shared by every host of the run; a field's
  // error is thrown where the run reads that field. sinks: where progress goes and the stop
  // request comes from; null for neither (a tracing thread's own host).
  EnsembleHost(const ResolvedPlan& plan, const EnsembleSinks* sinks);

  long double RealField(Field field) override;
  std::int32_t IntegerField(Field field) override;
  bool ForceChecked(Force force) override;
  bool RunFlag() override;
  void SetRunCaption(const std::string&) override {}
  void SetDetailsEnabled(bool) override {}
  void SetProgressVisible(bool visible) override;
  void SetProgressPosition(int position) override;
  void SetPercentText(const std::string&) override {}
  void ProcessEvents() override;

  // The particles of the range, once the set-up has read N.
  std::int64_t Particles() const { return m_particles; }

 protected:
  void DoSetProgressMax(int maximum) override;

 private:
  void Report(double particlesDone);

  const ResolvedPlan& m_plan;
  const EnsembleSinks* m_sinks;
  bool m_reports;
  std::int64_t m_first;
  std::int64_t m_last;
  std::int64_t m_particles = 0;
  std::int64_t m_released = 0;  // of the range, the one in flight included
  long m_steps = 0;
  long m_inParticle = 0;
};

// Whether a run's summary gives the diffusion estimates: with Brownian motion on and a plate
// velocity of 0, where the windows measure diffusion and not the shear's dispersion.
bool ReportsDiffusion(const ResolvedPlan& plan);

}  // namespace velmora
