#include "model/DiffusionStatistics.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

void Add(IncrementSums& sums, double d) {
  const double d2 = d * d;
  sums.s1 += d;
  sums.s2 += d2;
  sums.s3 += d2 * d;
  sums.s4 += d2 * d2;
}

IncrementSums& operator+=(IncrementSums& a, const IncrementSums& b) {
  a.s1 += b.s1;
  a.s2 += b.s2;
  a.s3 += b.s3;
  a.s4 += b.s4;
  return a;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The increments' variance about their mean and its standard error, from the raw sums.
// Two increments lie at +-d from their mean, so m4 = m2^2 and the error would read 0 however
// far apart they are: it needs a third window, and is NaN (no estimate) before.
Estimate IncrementVariance(const IncrementSums& s, double n) {
  const double mean = s.s1 / n;
  const double m2 = s.s2 / n - mean * mean;
  const double m4 = s.s4 / n - 4 * mean * (s.s3 / n) + 6 * mean * mean * (s.s2 / n) -
                    3 * mean * mean * mean * mean;
  const double standardError = n < 3 ? kNaN : std::sqrt(std::fmax(m4 - m2 * m2, 0) / n);
  return {m2 * n / (n - 1), standardError};
}

// The mean of block means and its standard error from their spread.
Estimate BlockMean(double sum, double sumSquares, double n) {
  const double mean = sum / n;
  const double variance = (sumSquares / n - mean * mean) * n / (n - 1);
  return {mean, std::sqrt(std::fmax(variance, 0) / n)};
}

}  // namespace

DiffusionSample& DiffusionSample::operator+=(const DiffusionSample& other) {
  windows += other.windows;
  x += other.x;
  y += other.y;
  u2 += other.u2;
  u2Squared += other.u2Squared;
  v2 += other.v2;
  v2Squared += other.v2Squared;
  return *this;
}

void DiffusionTracker::CloseWindow(double x, double y) {
  if (!m_burnIn) {
    m_sample.windows += 1;
    Add(m_sample.x, x - m_startX);
    Add(m_sample.y, y - m_startY);
    const double meanU2 = m_u2 * kDiffusionInverseLag;
    const double meanV2 = m_v2 * kDiffusionInverseLag;
    m_sample.u2 += meanU2;
    m_sample.u2Squared += meanU2 * meanU2;
    m_sample.v2 += meanV2;
    m_sample.v2Squared += meanV2 * meanV2;
  }
  m_burnIn = false;
  m_startX = x;
  m_startY = y;
  m_u2 = 0;
  m_v2 = 0;
  m_countdown = kDiffusionLagSteps;
}

double EffectiveLagTime(double dt, double tau, int lagSteps) {
  const double h = dt / tau;
  const double rho = 1 - h;
  return lagSteps * dt - tau * 2 * rho * (1 - std::pow(rho, lagSteps)) / (2 - h);
}

DiffusionEstimates EstimateDiffusion(const DiffusionSample& total, double dt, double tau) {
  DiffusionEstimates e;
  e.windows = total.windows;
  const double n = total.windows;
  if (n < 2) {
    e.dX = e.dY = e.driftX = e.driftY = e.meanU2 = e.meanV2 = {kNaN, kNaN};
    return e;
  }
  const double twoT = 2 * EffectiveLagTime(dt, tau);
  const double windowTime = kDiffusionLagSteps * dt;
  const Estimate varX = IncrementVariance(total.x, n);
  const Estimate varY = IncrementVariance(total.y, n);
  e.dX = {varX.value / twoT, varX.standardError / twoT};
  e.dY = {varY.value / twoT, varY.standardError / twoT};
  e.driftX = {total.x.s1 / n / windowTime, std::sqrt(varX.value / n) / windowTime};
  e.driftY = {total.y.s1 / n / windowTime, std::sqrt(varY.value / n) / windowTime};
  e.meanU2 = BlockMean(total.u2, total.u2Squared, n);
  e.meanV2 = BlockMean(total.v2, total.v2Squared, n);
  return e;
}

}  // namespace velmora
