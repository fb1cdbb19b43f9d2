/*
 * Builds the fates CSV's header and rows, each ended by CR LF, with t, x and y in ShortestDecimal
 * form.
 */
#include "batch/FatesTable.h"

#include "batch/ShortestDecimal.h"

namespace velmora {

std::string FatesHeader() { return "particle,fate,steps,t_end,x_end,y_end\r\n"; }

std::string FatesRow(int i, ParticleFate fate, long steps, double t, double x, double y) {
  std::string row = std::to_string(i) + ',' + FateName(fate) + ',' + std::to_string(steps);
  for (double value : {t, x, y}) row += ',' + ShortestDecimal(value);
  return row + "\r\n";
}

}  // namespace velmora
