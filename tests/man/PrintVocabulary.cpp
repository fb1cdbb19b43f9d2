// Prints the run's vocabulary for the manual pages' test, one tab-separated row a line:
//   force NAME CAPTION DEFAULT   (DEFAULT 1 where the force starts on)
//   field OPTION KEYWORD DEFAULT_TEXT
// A test tool only: no program of the product prints its table.
#include <cstdio>

#include "model/RunInputs.h"

int main() {
  for (const velmora::ForceRow& row : velmora::kForceRows)
    std::printf("force\t%s\t%s\t%d\n", row.name, row.caption ? row.caption : "",
                row.checked ? 1 : 0);
  for (const velmora::FieldRow& row : velmora::kFieldRows)
    std::printf("field\t%s\t%s\t%s\n", row.option, row.keyword, row.defaultText);
  return 0;
}
