// A scripted stand-in for the window: field texts, switches and the run flag that a test
// sets, with a record of what the run did to the controls.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "model/RunHost.h"
#include "model/RunViews.h"
#include "output/TrajectoryFiles.h"
#include "text/FieldConversion.h"

namespace velmora::testing {

// Stands in for the window in tests: the run reads field texts and switches from public members,
// its control calls update the members and append to log, and a test can run code at each step
// through onProcessEvents.
class FakeHost : public RunHost {
 public:
  // The window's initial texts and switches, from their one home (model/RunInputs.h).
  std::map<Field, std::string> texts = InitialTexts();
  std::array<bool, kForceCount> forces = InitialForces();  // in Force order
  // RunFlag returns this, so a test can clear it from onProcessEvents to end a run between steps.
  bool runFlag = true;
  // Used only for real fields; integer fields are parsed without it.
  char separator = '.';
  std::function<void()> onProcessEvents;  // runs inside the per-step event processing

  // What the run did.
  std::vector<std::string> log;  // control operations and switch/field reads, in order
  // Off by default, so log then holds only control operations.
  bool logReads = false;
  std::vector<std::string> percents;
  // Stays -100 until the run calls DoSetProgressMax.
  int progressMax = -100;
  int progressPosition = -1;
  // Counts ProcessEvents calls, one per step of event processing.
  int steps = 0;
  std::string caption = "Run";
  bool detailsEnabled = true;
  bool progressVisible = false;

  // Clears every switch first, so forces left out of on end up off; naming a force twice does no
  // harm.
  void OnlyForces(std::initializer_list<Force> on) {
    forces.fill(false);
    for (Force f : on) forces[static_cast<int>(f)] = true;
  }

  long double RealField(Field field) override {
    if (logReads) log.push_back("real " + Name(field));
    // at() throws std::out_of_range for a field the test has erased from texts.
    return ParseRealField(texts.at(field), separator);
  }
  std::int32_t IntegerField(Field field) override {
    if (logReads) log.push_back("integer " + Name(field));
    return ParseIntegerField(texts.at(field));
  }
  bool ForceChecked(Force force) override {
    if (logReads) log.push_back("switch " + std::to_string(static_cast<int>(force)));
    return forces[static_cast<int>(force)];
  }
  bool RunFlag() override { return runFlag; }
  void SetRunCaption(const std::string& text) override {
    caption = text;
    log.push_back("caption " + text);
  }
  void SetDetailsEnabled(bool enabled) override {
    detailsEnabled = enabled;
    log.push_back(enabled ? "details on" : "details off");
  }
  void SetProgressVisible(bool visible) override {
    progressVisible = visible;
    log.push_back(visible ? "progress shown" : "progress hidden");
  }
  // Neither the position nor the percent texts go into log; only their last value or their history
  // is kept.
  void SetProgressPosition(int position) override { progressPosition = position; }
  void SetPercentText(const std::string& text) override { percents.push_back(text); }
  void ProcessEvents() override {
    ++steps;
    if (onProcessEvents) onProcessEvents();
  }

 protected:
  void DoSetProgressMax(int maximum) override {
    progressMax = maximum;
    log.push_back("progress max " + std::to_string(maximum));
  }

 private:
  static std::map<Field, std::string> InitialTexts() {
    std::map<Field, std::string> initial;
    for (const FieldRow& row : kFieldRows) initial[row.field] = row.defaultText;
    return initial;
  }
  static std::array<bool, kForceCount> InitialForces() {
    std::array<bool, kForceCount> initial;
    for (const ForceRow& row : kForceRows) initial[static_cast<int>(row.force)] = row.checked;
    return initial;
  }
  static std::string Name(Field field) { return RowOf(field).objectName; }
};

// Views that record the run's drawing calls and read the replot pairs.
class RecordingViews : public RunViews {
 public:
  int frames = 0;
  int starts = 0;
  long steps = 0;
  double lastX = 0, lastY = 0;
  double replotY0 = 0, replotYMax = 0, replotYMin = 0;
  // -1 shows that ReplotMainView was never called; each call restarts the count at 0.
  long replotPairs = -1;
  std::vector<std::string> log;

  void FrameViews() override { ++frames; log.push_back("frame"); }
  void ShowHeightWindow(double) override { log.push_back("height window"); }
  void StartTraces(double) override { ++starts; }
  // Only the latest point is kept; steps counts every call.
  void DrawStep(double, double, double x, double y) override {
    ++steps;
    lastX = x;
    lastY = y;
  }
  // Reads the written pairs until EndOfOutput and counts them, discarding their values.
  void ReplotMainView(double y0, double yMax, double yMin, TrajectoryReadBack& written) override {
    log.push_back("replot");
    replotY0 = y0;
    replotYMax = yMax;
    replotYMin = yMin;
    replotPairs = 0;
    double x, y;
    while (!written.EndOfOutput()) {
      written.ReadStepPair(x, y);
      ++replotPairs;
    }
  }
};

}  // namespace velmora::testing
