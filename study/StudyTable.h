// study.csv: one row per grid point with its inputs, the ensemble's fate counts and
// fractions with 95 % Wilson intervals, residence times and, where it applies, diffusion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct Interval {
  double low = 0, high = 0;
};

// The 95 % Wilson score interval of k successes in n trials (n > 0).
Interval WilsonInterval(long k, long n);

// Stokes–Einstein with slip correction, kT·Cc/(3π·μ·d), with the model's kT, μ and Cc; the
// diameter in µm as the field gives it. m²/s.
double DiffusionTheory(long double diameterMicrons);

// D measured in x and y, each with its standard error (NaN where fewer than three windows
// closed: the table's cell is then empty).
struct MeasuredDiffusion {
  double dX = 0, dXError = 0, dY = 0, dYError = 0;  // m²/s
};

// How a run's particles ended: each fate's count and every particle's t_end, in particle
// order.
struct FatesTotals {
  std::array<long, 4> counts = {0, 0, 0, 0};  // in ParticleFate order
  std::vector<double> tEnd;                   // s
};

struct StudyRow {
  std::array<double, 4> inputs{};  // init_position, velocity, diameter, density
  std::string forces;
  long particles = 0;
  std::string engine;
  std::uint64_t seed = 0;
  FatesTotals fates;
  // Brownian motion on and the plate at rest: the diffusion cells are filled, the measured
  // ones where the run measured them.
  bool diffusionApplies = false;
  std::optional<MeasuredDiffusion> diffusion;
  double diffusionTheory = 0;
};

std::string StudyHeader();                 // ends in "\n"
std::string FormatStudyRow(const StudyRow& row);  // ends in "\n"

}  // namespace velmora
