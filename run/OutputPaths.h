// Where a run's outputs land: the two trajectory files and the fates file and
// pictures it was asked for, and whether two of them are one file.
#pragma once

#include <string>

#include "output/PlotViews.h"
#include "run/EnsemblePlan.h"

namespace velmora {

// The pictures a --png run leaves, in the order they are written.
struct PictureFile {
  View view;
  const char* suffix;  // after the prefix
};
inline constexpr PictureFile kPictures[3] = {
    {View::Image3, "-main.png"}, {View::Image2, "-band.png"}, {View::Image1, "-gap.png"}};

// A relative path is taken in the run's directory, as the trajectory files are.
std::string InDirectory(const std::string& directory, const std::string& path);

// Whether two paths lead to the same file, existing or to be created (by name, link or
// hard link).
bool SameFile(const std::string& first, const std::string& second);

// Two outputs that are the same file would overwrite each other: the fates rows, flushed
// after the read-back, would land over the start of Output.plt. Returns the command line's
// error, or nothing when every output is a file of its own. Touches no file.
std::string SameFileConflict(const EnsemblePlan& plan);

}  // namespace velmora
