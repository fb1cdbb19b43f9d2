#include <iostream>
#include <string>
#include <vector>

#include "run/StopOnInterrupt.h"
#include "study/RunStudy.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Ctrl-C ends the study after its finished points; the handler goes when the study does.
  const velmora::StopOnInterrupt interrupt;
  return velmora::RunStudy(args, std::cout, std::cerr, velmora::FindPlotScript(),
                           [] { return velmora::StopOnInterrupt::StopRequested(); });
}
