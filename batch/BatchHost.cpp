#include "batch/BatchHost.h"

#include <algorithm>

#include "batch/ProgressLine.h"
#include "batch/StopOnInterrupt.h"
#include "text/FieldConversion.h"

namespace velmora {

BatchHost::BatchHost(const BatchOptions& options, char separator, ProgressLine* progress)
    : m_options(options), m_separator(separator), m_progress(progress) {}

// The options never change during a run, so each text is converted once; a text that is
// not a number fails at every use, as in the window.
long double BatchHost::RealField(Field field) {
  Converted& slot = m_converted[static_cast<int>(field)];
  if (!slot.valid) {
    slot.value = ParseRealField(Text(field), m_separator);
    slot.valid = true;
  }
  return slot.value;
}

std::int32_t BatchHost::IntegerField(Field field) { return ParseIntegerField(Text(field)); }

bool BatchHost::ForceChecked(Force force) { return m_options.forces.Has(force); }

bool BatchHost::RunFlag() { return !StopOnInterrupt::StopRequested(); }

void BatchHost::SetProgressVisible(bool visible) {
  if (m_progress && !visible) m_progress->Finish();
}

// The progress line counts the particles of the range that runs, from its first.
void BatchHost::SetProgressPosition(int position) {
  if (m_progress) m_progress->Release(position - m_options.range.first + 1);
}

void BatchHost::ProcessEvents() {
  if (m_progress) m_progress->Step();
}

void BatchHost::DoSetProgressMax(int maximum) {
  const int last = std::min(maximum, m_options.range.last);
  if (m_progress) m_progress->SetParticles(std::max(0, last - m_options.range.first + 1));
}

const std::string& BatchHost::Text(Field field) const {
  switch (field) {
    case Field::InitPosition: return m_options.initPosition;
    case Field::Velocity: return m_options.velocity;
    case Field::DiameterEdit: return m_options.diameter;
    case Field::DensityEdit: return m_options.density;
    case Field::NumParticle: break;
  }
  return m_options.particles;
}

}  // namespace velmora
