/*
 * Draws a progress line that starts with a carriage return and is timed by a caller-supplied
 * clock. Release and Step drive a single-threaded run. Update replaces them for threaded runs by
 * setting m_particlesDone, which otherwise stays -1. All three end in ShowIfDue, which redraws at
 * most every kRedrawSeconds once a first line is shown. Finish draws the elapsed total and ends
 * the line, but only if something was drawn.
 */
#include "run/ProgressLine.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "model/Constants.h"

namespace velmora {

namespace {

constexpr double kRedrawSeconds = 0.25;
// A particle's share is counted in steps against the most a particle can take.
constexpr double kMostStepsPerParticle = kStepsPerParticle + 1;

// "0:07", "12:34", "1:02:03".
std::string Duration(double seconds) {
  // Rounded to whole seconds first, so 3599.6 becomes 3600 and prints as 1:00:00.
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

double MonotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

ProgressLine::ProgressLine(std::ostream& out, SecondsClock clock)
    : m_out(out), m_clock(std::move(clock)), m_start(m_clock()) {}

void ProgressLine::Release(int i) {
  m_particle = i;
  m_releaseSteps = m_steps;
  ShowIfDue();
}

void ProgressLine::Update(long steps, double particlesDone) {
  m_steps = steps;
  m_particlesDone = particlesDone;
  ShowIfDue();
}

void ProgressLine::Finish() {
  if (!m_shown) return;
  Show(m_clock(), true);
  m_out << '\n' << std::flush;
}

void ProgressLine::ShowIfDue() {
  const double now = m_clock();
  if (m_shown && now - m_lastShown < kRedrawSeconds) return;
  Show(now, false);
}

void ProgressLine::Show(double now, bool finished) {
  m_shown = true;
  m_lastShown = now;
  const double elapsed = now - m_start;
  double done = 1;
  if (m_particles > 0 && m_particlesDone >= 0) {
    done = m_particlesDone / m_particles;
  } else if (m_particles > 0) {
    const double inFlight =
        finished ? 1 : std::min(1.0, (m_steps - m_releaseSteps) / kMostStepsPerParticle);
    // Earlier particles count whole and the current one by its steps since release: particle 3 of
    // 10, halfway to the step limit, gives (2 + 0.5) / 10 = 25%.
    done = (m_particle - 1 + inFlight) / m_particles;
  }
  char line[128];
  int length = std::snprintf(line, sizeof line, "\r%3d%%", static_cast<int>(done * 100));
  if (m_steps > 0 && elapsed > 0)
    length += std::snprintf(line + length, sizeof line - length, "  %.0f steps/s",
                            m_steps / elapsed);
  if (finished)
    length += std::snprintf(line + length, sizeof line - length, "  %s elapsed",
                            Duration(elapsed).c_str());
  else if (m_steps > 0 && done > 0)
    length += std::snprintf(line + length, sizeof line - length, "  about %s left",
                            Duration(elapsed * (1 - done) / done).c_str());
  // Blanks over whatever a longer earlier line left behind.
  m_out << std::string_view(line, length) << "        " << std::flush;
}

}  // namespace velmora
