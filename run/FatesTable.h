// The fates file's text: a CSV with a header and one row per released particle, CR LF
// line ends, numbers in the shortest form that reads back as the same double.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/TrajectoryRun.h"

namespace velmora {

// No row FatesRow writes is longer (a particle of 10 digits, the longest fate, 20 digits of
// steps, five doubles of up to 24 characters and the line end: 170 bytes), so a reader may
// refuse a longer line without reading it whole.
constexpr std::size_t kLongestFatesRow = 256;

// "particle,fate,steps,t_end,x_end,y_end,y_max,y_min" and its line end.
std::string FatesHeader();

// Particle i (from 1) ended as end says.
std::string FatesRow(int i, const ParticleEnd& end);

// Reads a row that FatesRow wrote, line end included, back into i and end; false for any
// other text, so that a row taken over verbatim is one the run itself would have written.
bool ParseFatesRow(std::string_view row, int& i, ParticleEnd& end);

}  // namespace velmora
