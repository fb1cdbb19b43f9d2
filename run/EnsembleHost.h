// A run's RunHost with no window: the fields and switches come from the ensemble's
// plan, the run flag from its stop request, and the progress goes to its sink.
#pragma once

#include <cstdint>
#include <string>

#include "model/Errors.h"
#include "model/RunHost.h"
#include "run/EnsemblePlan.h"

namespace velmora {

class EnsembleHost : public RunHost {
 public:
  // separator: the user's, for the fields given as text. sinks: where progress goes and
  // the stop request comes from; null for neither (a tracing thread's own host).
  EnsembleHost(const EnsemblePlan& plan, char separator, const EnsembleSinks* sinks);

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

  struct Converted {
    bool valid = false;
    long double value = 0;
  };

  const EnsemblePlan& m_plan;
  char m_separator;
  const EnsembleSinks* m_sinks;
  bool m_reports;
  Converted m_converted[5];
  std::int64_t m_first;
  std::int64_t m_last;
  std::int64_t m_particles = 0;
  std::int64_t m_released = 0;  // of the range, the one in flight included
  long m_steps = 0;
  long m_inParticle = 0;
};

// The field's input in plan.
const FieldInput& FieldOf(const EnsemblePlan& plan, Field field);

// The field's number as the run converts it: its text with its separator.
long double RealFieldOf(const EnsemblePlan& plan, Field field, char userSeparator);

// Whether a run's summary gives the diffusion estimates: with Brownian motion on and a plate
// velocity of 0, where the windows measure diffusion and not the shear's dispersion.
bool ReportsDiffusion(const EnsemblePlan& plan, char separator);

// A field's text that is not a number, with the field it came from, so that a front end can
// name its option; what() is the window's message unchanged. RealFieldOf and the host's
// fields throw it.
class FieldConvertError : public ConvertError {
 public:
  FieldConvertError(Field field, const std::string& message)
      : ConvertError(message), m_field(field) {}
  Field WhichField() const noexcept { return m_field; }

 private:
  Field m_field;
};

}  // namespace velmora
