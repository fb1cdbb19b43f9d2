/*
 * Builds the run summary as fixed-width text columns padded with spaces. The fate rows come in a
 * fixed order, with counts, fractions and binomial standard errors to six significant digits.
 * These are followed by the extreme heights, the captions of the refitted main view and, when
 * present, the diffusion estimates and the seed.
 */
#include "batch/SummaryText.h"

#include <charconv>
#include <cmath>

#include "output/PlotViews.h"
#include "text/NumberFormat.h"
#include "text/ShortestDecimal.h"

namespace velmora {

namespace {

// Sets the order of the fate rows; each is looked up in summary.fates by its enum value.
constexpr ParticleFate kFates[4] = {ParticleFate::LowerPlate, ParticleFate::UpperPlate,
                                    ParticleFate::TimeLimit, ParticleFate::XLimit};

std::string Padded(std::string text, std::size_t width) {
  // Padded never truncates, so a text as wide as the column or wider pushes the next column right.
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Fractions and their errors need no more than six digits; "-" where there is no value.
std::string Statistic(double value) {
  if (std::isnan(value)) return "-";
  char text[32];
  // Six significant digits in general format: 1/3 gives "0.333333".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

}  // namespace

std::string FormatSummary(const EnsembleSummary& summary, char decimalSeparator) {
  constexpr std::size_t kNameWidth = 20, kCountWidth = 11, kFractionWidth = 11;
  std::string text;
  text += Padded("particles released", kNameWidth) + std::to_string(summary.released) + '\n';
  text += Padded("steps written", kNameWidth) + std::to_string(summary.steps) + '\n';
  text += Padded("fate", kNameWidth) + Padded("count", kCountWidth) +
          Padded("fraction", kFractionWidth) + "standard error\n";
  const double n = static_cast<double>(summary.released);
  for (ParticleFate fate : kFates) {
    const long count = summary.fates[static_cast<int>(fate)];
    std::string fraction = "-", standardError = "-";  // no particle, no fraction
    // With no particle released, both columns stay "-" and no division by zero happens.
    if (summary.released > 0) {
      const double p = count / n;
      fraction = Statistic(p);
      // Worked example: with released 4 and count 1, p is 0.25 and the error is sqrt(0.25·0.75/4),
      // printed "0.216506".
      standardError = Statistic(std::sqrt(p * (1 - p) / n));  // binomial
    }
    text += Padded(FateName(fate), kNameWidth) + Padded(std::to_string(count), kCountWidth) +
            Padded(fraction, kFractionWidth) + standardError + '\n';
  }
  text += Padded("y_max", kNameWidth) + ShortestDecimal(summary.yMax) + '\n';
  text += Padded("y_min", kNameWidth) + ShortestDecimal(summary.yMin) + '\n';
  // The captions of the refitted main view, formed as the view forms them.
  const HeightCaptions captions = HeightCaptionsOf(
      summary.y0, RefittedHeightWindow(summary.y0, summary.yMax, summary.yMin), decimalSeparator);
  text += Padded("MinY", kNameWidth) + captions.minY + '\n';
  text += Padded("MaxY", kNameWidth) + captions.maxY + '\n';
  if (summary.diffusion) {
    // The standard error stands under the fates' column of the same name.
    const auto line = [&](const char* name, const Estimate& e) {
      // Padding to 22 characters starts the error at column 42, where 20+11+11 place the fates'
      // heading.
      text += Padded(name, kNameWidth) + Padded(Statistic(e.value), kCountWidth + kFractionWidth) +
              Statistic(e.standardError) + '\n';
    };
    line("diffusion_x", summary.diffusion->dX);
    line("diffusion_y", summary.diffusion->dY);
    line("u_square", summary.diffusion->meanU2);
    line("v_square", summary.diffusion->meanV2);
  }
  // The seed line appears only when a seed was set.
  if (summary.seed) text += Padded("seed", kNameWidth) + std::to_string(*summary.seed) + '\n';
  return text;
}

}  // namespace velmora
