// Prints the SIMD target the fast engine dispatches to on this processor ("AVX3", "AVX2",
// "SSE4", ...), as Highway names it. The command table's runner reads it: the fast engine's
// bytes hold on one group of targets, so its rows are compared only on the group they were
// recorded on.
#include <iostream>

#include "model/FastEngine.h"

int main() {
  std::cout << velmora::SimdTargetName() << '\n';
  return 0;
}
