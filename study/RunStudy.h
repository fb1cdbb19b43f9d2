// velmora-study: runs the ensemble runner once per point of a grid and writes study.csv.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// Runs the study of args (argv[1..]); returns the exit status: 0 done, 1 a run or the
// figures failed (message on err), 2 a bad command line. plotScript is the figures
// program called on the table at the end; empty to draw none. A progress line for the
// whole grid is drawn only where err is std::cerr on a terminal.
int RunStudy(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const std::string& plotScript);

// The figures program: beside the running executable first, then on PATH; empty if none.
std::string FindPlotScript();

// The runner's command line of one grid point, from the study's inputs; it names the engine,
// so the row's command line re-runs the point alone.
std::vector<std::string> PointCommandLine(const std::string& engine, std::uint64_t seed,
                                          const std::string& jobs, const std::string& particles,
                                          const std::string& fatesPath,
                                          const std::vector<std::pair<std::string, std::string>>& inputs,
                                          const std::string& forces);

}  // namespace velmora
