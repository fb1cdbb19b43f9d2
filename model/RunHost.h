// What the trajectory run and the force model need of the window that drives them.
// The Qt main window implements it over its controls, the command-line runner over its
// options, and the tests over a scripted fake; the model includes nothing else of a UI.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "model/Errors.h"

namespace velmora {

enum class Field { InitPosition, Velocity, DiameterEdit, DensityEdit, NumParticle };
enum class Force { Drag, Brownian, Gravity, Saffman, VirtualMass };

// What the user first sees: the fields' texts (with '.', as typed) and the switches that
// start checked. The window, the command-line runner and the tests all start from these.
constexpr const char* DefaultFieldText(Field field) {
  switch (field) {
    case Field::InitPosition: return "0.5";  // ratio of the gap
    case Field::Velocity: return "0.5";      // m/s
    case Field::DiameterEdit: return "1.0";  // µm
    case Field::DensityEdit: return "1000";  // kg/m^3
    case Field::NumParticle: break;
  }
  return "100";
}
constexpr bool DefaultForceChecked(Force force) {
  return force == Force::Drag || force == Force::Brownian || force == Force::Gravity;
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
    for (Force force : {Force::Drag, Force::Brownian, Force::Gravity, Force::Saffman,
                        Force::VirtualMass})
      set.Set(force, DefaultForceChecked(force));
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

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The number in a field, converted from its text at this moment (ParseRealField or
  // ParseIntegerField); throws ConvertError for a text that is not a number.
  virtual long double RealField(Field field) = 0;
  virtual std::int32_t IntegerField(Field field) = 0;

  // Whether a force switch is checked at this moment.
  virtual bool ForceChecked(Force force) = 0;

  // Set by the click that starts a run, cleared by a stop request; read before each particle.
  virtual bool RunFlag() = 0;

  virtual void SetRunCaption(const std::string& caption) = 0;
  virtual void SetDetailsEnabled(bool enabled) = 0;
  // Shows or hides the progress bar and the percentage label together.
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetPercentText(const std::string& text) = 0;
  // Handles whatever window events have queued up, then returns.
  virtual void ProcessEvents() = 0;

  // The progress range's minimum stays 0, and a progress bar refuses a maximum below it.
  void SetProgressMax(int maximum) {
    if (maximum < 0) throw RangeError("TProgressBar property out of range");
    DoSetProgressMax(maximum);
  }

 protected:
  virtual void DoSetProgressMax(int maximum) = 0;
};

}  // namespace velmora
