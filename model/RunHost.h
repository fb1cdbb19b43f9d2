// What the trajectory run and the force model need of the window that drives them.
// The Qt main window implements it over its controls, the command-line runner over its
// options, and the tests over a scripted fake; the model includes nothing else of a UI.
#pragma once

#include <cstdint>
#include <string>

#include "model/Errors.h"
#include "model/RunInputs.h"

namespace velmora {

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
