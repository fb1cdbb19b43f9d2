#include <iostream>
#include <string>
#include <vector>

#include "study/RunStudy.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::RunStudy(args, std::cout, std::cerr, velmora::FindPlotScript());
}
