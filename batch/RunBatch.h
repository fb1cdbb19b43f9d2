// velmora-batch: runs the trajectory run with no window, for scripted studies.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {

// Runs once with the command line args (argv[1..]); returns the exit status: 0 done, 1 the
// run failed (message on err, as the error box shows it), 2 a bad command line. The summary
// goes to out. A progress line is drawn only where err is std::cerr on a terminal.
int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora
