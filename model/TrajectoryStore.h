// Where a run's trajectory goes: every step of every particle, written as it is taken, then
// read back once for the replot. The run asks only for these operations; the trajectory
// files (output/TrajectoryFiles.h) are one implementation and tests use fakes that fail on
// demand.
#pragma once

namespace velmora {

// The written steps, read back in order after the store has been closed.
class TrajectoryReadBack {
 public:
  virtual ~TrajectoryReadBack() = default;
  // True when nothing is left to read.
  virtual bool EndOfOutput() = 0;
  // The next pair of numbers, x then y (m).
  virtual void ReadStepPair(double& x, double& y) = 0;
};

class TrajectoryStore {
 public:
  virtual ~TrajectoryStore() = default;

  // Creates the store empty, replacing what an earlier run left.
  virtual void CreateTrajectoryFiles() = 0;
  // Marks the start of a particle.
  virtual void WriteZoneLine() = 0;
  // One step: the position (m) at the start of the step.
  virtual void WriteStepLine(double x, double y) = 0;
  // Ends the writing; everything written is then complete.
  virtual void CloseTrajectoryFiles() = 0;

  // Opens the written steps for reading; the reader lives until CloseOutput.
  virtual TrajectoryReadBack& OpenOutputForReading() = 0;
  virtual void CloseOutput() = 0;

  // Releases whatever is still open, keeping what was written, without throwing: the
  // run calls it when an error ends it, so that no handle outlives the run.
  virtual void Abandon() noexcept = 0;

  // False for a store that keeps nothing: the run then reads nothing back and the main view
  // keeps its live traces.
  virtual bool KeepsTrajectories() const { return true; }
};

// For studies that want only the particles' ends: nothing is written per step and there is
// nothing to read back.
class NoTrajectories final : public TrajectoryStore {
 public:
  void CreateTrajectoryFiles() override {}
  void WriteZoneLine() override {}
  void WriteStepLine(double, double) override {}
  void CloseTrajectoryFiles() override {}
  TrajectoryReadBack& OpenOutputForReading() override { return m_nothing; }
  void CloseOutput() override {}
  void Abandon() noexcept override {}
  bool KeepsTrajectories() const override { return false; }

 private:
  class Nothing final : public TrajectoryReadBack {
   public:
    bool EndOfOutput() override { return true; }
    void ReadStepPair(double& x, double& y) override { x = y = 0; }
  };
  Nothing m_nothing;
};

}  // namespace velmora
