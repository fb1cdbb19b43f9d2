#include "study/StudyTable.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "model/Constants.h"
#include "model/FloatingPoint.h"
#include "model/ModelTerms.h"
#include "study/Study.h"
#include "text/ShortestDecimal.h"

namespace velmora {

namespace {

constexpr const char* kFateColumns[4] = {"lower_plate", "upper_plate", "time_limit", "x_limit"};
constexpr double kWilsonZ = 1.959963984540054;  // two-sided 95 % normal quantile

std::string Csv(const std::string& text) {
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

}  // namespace

Interval WilsonInterval(long k, long n) {
  const double p = static_cast<double>(k) / n, z2 = kWilsonZ * kWilsonZ;
  const double scale = 1 + z2 / n;
  const double centre = (p + z2 / (2.0 * n)) / scale;
  const double half = kWilsonZ / scale * std::sqrt(p * (1 - p) / n + z2 / (4.0 * n * n));
  // With no successes the centre equals the half-width, with all of them the two add up to
  // 1, but rounding leaves traces such as 1e-19 or 1 - 1e-16 that a reader takes for a
  // bound past the fraction: those ends are exact. Elsewhere rounding must not push an end
  // out of [0, 1] either.
  const double low = k == 0 ? 0.0 : std::max(0.0, centre - half);
  const double high = k == n ? 1.0 : std::min(1.0, centre + half);
  return {low, high};
}

double DiffusionTheory(long double diameterMicrons) {
  // A flag left up by earlier work (a run in this process, say) is not this computation's.
  ClearFloatingPointErrors();
  // The diameter exactly as the run forms it from the field, so that Cc falls in the same
  // range as the run's at a range boundary such as 0.1 µm, where Cc jumps by about 10 %.
  const double d = DiameterMetres(diameterMicrons);  // m
  const double kT = static_cast<double>(kBrownianEnergy) / 2;  // J, the model holds 2kT
  const double mu = static_cast<double>(kRelaxationDivisor) / 18;  // Pa·s, air's viscosity
  return kT * Cc(d) / (3 * static_cast<double>(kPi) * mu * d);
}

std::string StudyHeader() {
  std::string header;
  for (StudyInput input : kStudyInputs) header += ColumnName(input) + ',';
  header += "forces," + std::string(RowOf(Field::NumParticle).keyword) + ",engine,seed";
  for (const char* fate : kFateColumns) header += std::string(",") + fate;
  for (const char* fate : kFateColumns)
    for (const char* part : {"fraction", "low", "high"})
      header += std::string(",") + fate + '_' + part;
  header += ",residence_mean,residence_median";
  header += ",diffusion_x,diffusion_x_se,diffusion_y,diffusion_y_se,diffusion_theory\n";
  return header;
}

std::string FormatStudyRow(const StudyRow& row) {
  std::string text;
  for (double input : row.inputs) text += ShortestDecimal(input) + ',';
  text += Csv(row.forces) + ',' + std::to_string(row.particles) + ',' + row.engine + ',' +
          std::to_string(row.seed);
  for (long count : row.fates.counts) text += ',' + std::to_string(count);
  const long n = static_cast<long>(row.fates.tEnd.size());
  for (long count : row.fates.counts) {
    if (n == 0) {
      text += ",,,";
      continue;
    }
    const Interval interval = WilsonInterval(count, n);
    text += ',' + ShortestDecimal(static_cast<double>(count) / n) + ',' +
            ShortestDecimal(interval.low) + ',' + ShortestDecimal(interval.high);
  }
  if (n == 0) {
    text += ",,";
  } else {
    std::vector<double> t = row.fates.tEnd;
    const double mean = std::accumulate(t.begin(), t.end(), 0.0) / n;
    std::sort(t.begin(), t.end());
    const double median = n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    text += ',' + ShortestDecimal(mean) + ',' + ShortestDecimal(median);
  }
  if (row.diffusionApplies && row.diffusion) {
    const MeasuredDiffusion& d = *row.diffusion;
    // An error two windows cannot give is an empty cell, as a missing value is.
    for (double value : {d.dX, d.dXError, d.dY, d.dYError})
      text += ',' + (std::isnan(value) ? std::string() : ShortestDecimal(value));
  } else {
    text += ",,,,";
  }
  text += row.diffusionApplies ? ',' + ShortestDecimal(row.diffusionTheory) : std::string(",");
  return text + '\n';
}

}  // namespace velmora
