// Diffusion measured along every trajectory while it runs, so that a study needs no
// trajectory files: the diffusion coefficient in x and y from displacement increments over
// disjoint windows of a fixed lag, and the mean square velocities u² and v².
//
// The model's Langevin step with drag and Brownian excitation (h = dt/tau, rho = 1 - h):
//   v[n+1] = rho·v[n] + dt·A·eta[n],    x[n+1] = x[n] + dt·v[n+1]
// has the stationary velocity variance sigma² = (kT/m)·2/(2 - h) (equipartition, plus the
// scheme's own factor) and, over a lag of L steps (t = L·dt), the stationary mean square
// displacement
//   MSD(L) = 2D·[t - tau·2·rho·(1 - rho^L)/(2 - h)],    D = kT·tau/m,
// whose long-time slope is exactly 2D. At a finite lag the bracket, EffectiveLagTime, is
// shorter than t by about tau (0.947 tau at h = 0.1), 4.7 % of a 20 tau window: dividing the
// windows' variance by 2t instead would bias D low by that much.
//
// The estimator, per particle (DiffusionTracker, or the fast engine's vector form of it):
//   - the first kDiffusionBurnInSteps steps (10 tau) are skipped, so that the velocity has
//     forgotten the release at rest (rho^100 = 3e-5);
//   - then the trajectory is cut into back-to-back windows of kDiffusionLagSteps steps
//     (20 tau); each complete window gives an increment dx = x(end) - x(start), dy likewise,
//     and the mean of u² and v² over its steps (the velocities after each step's kick). A
//     window that the particle's end cuts short is dropped; one that ends on the particle's
//     last step counts.
//   - sums of the increments' first four powers and of the window means and their squares
//     are kept. They combine by addition, particle by particle in particle order, so that
//     totals do not depend on how a run was split.
// Over all windows, D = s²/(2·EffectiveLagTime), with s² the increments' variance about
// their mean: the mean (gravity's drift in y) is subtracted. Its standard error comes from
// the increments' fourth central moment, SE(s²) = sqrt((m4 - s⁴)/n), so it holds where they
// are not Gaussian too. Neighbouring windows are correlated by about tau/(20 tau), which
// the error neglects. The window means of u² and v² are block means over 200 steps, twenty
// times their correlation time, so their spread gives the error of the mean square velocity.
//
// The correction assumes the drag-and-Brownian dynamics at zero shear. With a moving plate
// the x increments grow with time (shear dispersion) and D in x is no diffusion coefficient;
// virtual mass changes the velocity's memory, and the bracket with it.
#pragma once

namespace velmora {

inline constexpr int kDiffusionBurnInSteps = 100;  // 10 tau at dt = tau/10
inline constexpr int kDiffusionLagSteps = 200;     // 20 tau
inline constexpr double kDiffusionInverseLag = 1.0 / kDiffusionLagSteps;

// Sums over windows of an increment d (m) and its powers: sum d, d², d³, d⁴.
struct IncrementSums {
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
};

// One particle's windows, or the sum over many particles.
struct DiffusionSample {
  double windows = 0;  // complete windows (a count, exact in a double)
  IncrementSums x, y;
  double u2 = 0, u2Squared = 0;  // sum of the windows' mean u² (m²/s²), and of its square
  double v2 = 0, v2Squared = 0;

  DiffusionSample& operator+=(const DiffusionSample& other);
};

// Feeds one particle's windows from its steps, at a few operations per step.
class DiffusionTracker {
 public:
  // At the release point, before the first step.
  void Release(double x, double y) {
    *this = DiffusionTracker();
    m_startX = x;
    m_startY = y;
  }
  // After each step: the new position and the velocity it moved with.
  void AfterStep(double x, double y, double u, double v) {
    m_u2 += u * u;
    m_v2 += v * v;
    if (--m_countdown == 0) CloseWindow(x, y);
  }
  const DiffusionSample& Sample() const { return m_sample; }

 private:
  void CloseWindow(double x, double y);

  DiffusionSample m_sample;
  double m_startX = 0, m_startY = 0;
  double m_u2 = 0, m_v2 = 0;  // sums over the open window's steps
  int m_countdown = kDiffusionBurnInSteps;
  bool m_burnIn = true;
};

// The bracket of the mean square displacement above, in seconds, for a lag of lagSteps.
double EffectiveLagTime(double dt, double tau, int lagSteps = kDiffusionLagSteps);

struct Estimate {
  double value = 0;
  double standardError = 0;
};

// NaN values where fewer than two windows were complete, and NaN standard errors of dX and
// dY where fewer than three were.
struct DiffusionEstimates {
  double windows = 0;
  Estimate dX, dY;          // m²/s
  Estimate driftX, driftY;  // m/s: the mean increment per unit time
  Estimate meanU2, meanV2;  // m²/s²
};

// From the sum of all particles' samples and the run's time step and relaxation time.
DiffusionEstimates EstimateDiffusion(const DiffusionSample& total, double dt, double tau);

}  // namespace velmora
