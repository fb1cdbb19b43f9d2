// velmora-study: the command line over RunStudyGrid, study.csv and the figures.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {

// Runs the study of args (argv[1..]); returns the exit status: 0 done, 1 a run or the
// figures failed (message on err), 2 a bad command line (one line on err, nothing run or
// written), 130 stopped by stopRequested (read before each point and each particle; the
// rows of the points done stay in study.csv, and no figure is drawn). plotScript is the
// figures program called on the table at the end; empty to draw none. A progress line for
// the whole grid is drawn only where err is std::cerr on a terminal.
int RunStudy(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const std::string& plotScript, const std::function<bool()>& stopRequested = {});

// The figures program: beside the running executable first, then on PATH; empty if none.
std::string FindPlotScript();

}  // namespace velmora
