// One whole run: N particles released one after the other from the same point, each
// integrated with a fixed time step until it leaves the gap, runs out of time or reaches
// x = 7.5e-6 m; every step goes to Output.plt and Outplot.plt and to the views.
#pragma once

#include <string>

#include "model/RunHost.h"
#include "model/RunViews.h"

namespace velmora {

// Keeps control until the run has ended (all particles, or the run flag found clear
// before a particle). Any error ends it at once and leaves it unchanged; the trajectory
// files are then closed with what was written. directory: where the two files go.
void Execute(RunHost& host, RunViews& views, const std::string& directory = ".");

// "12%": i / N, times 100, in extended precision, rounded half to even.
std::string PercentText(int i, int n);

}  // namespace velmora
