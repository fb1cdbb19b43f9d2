// A run's progress on a terminal: one line with the share of the run done, the steps
// per second and the time left, redrawn in place.
#pragma once

#include <functional>
#include <iosfwd>

namespace velmora {

// Seconds on a clock that never goes back; only differences are used.
using SecondsClock = std::function<double()>;
double MonotonicSeconds();

// The clock is read once every 1024 steps and at each release, and the line is redrawn at
// most four times a second, so a step costs an increment and a test.
class ProgressLine {
 public:
  // The run starts now, by clock.
  ProgressLine(std::ostream& out, SecondsClock clock);

  // Whether a line has been drawn, so that a message printed after it starts a line of its own.
  bool Shown() const { return m_shown; }
  void SetParticles(int n) { m_particles = n; }
  // Particle i (from 1) is released.
  void Release(int i);
  void Step() {
    if ((++m_steps & kClockMask) == 0) ShowIfDue();
  }
  // For a run on several threads, in place of Release and Step: the steps of all threads
  // so far and the particles done, each in flight counted by its share (0 to 1).
  void Update(long steps, double particlesDone);
  // The run is over: the final figures, and the line is left standing.
  void Finish();

 private:
  static constexpr long kClockMask = 1023;

  void ShowIfDue();
  void Show(double now, bool finished);

  std::ostream& m_out;
  SecondsClock m_clock;
  double m_start;
  double m_lastShown = 0;
  bool m_shown = false;
  int m_particles = 0;
  int m_particle = 0;
  long m_steps = 0;
  long m_releaseSteps = 0;
  double m_particlesDone = -1;  // set by Update; otherwise taken from Release and Step
};

}  // namespace velmora
