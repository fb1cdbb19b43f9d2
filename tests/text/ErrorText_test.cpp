/*
 * Checks which messages ErrorBoxText ends with a period: the cases expect one only when the last
 * byte's code is above that of '.', and the empty message stays empty.
 */
#include "text/ErrorText.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Blank, '!', ')', '-' and the line break all have codes below '.', which is why those messages
// come back unchanged.
TEST(ErrorBoxTextTest, AppendsAPeriodAfterCharactersAboveThePoint) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"'x' is not a valid integer value", "'x' is not a valid integer value."},
      {"Floating point overflow", "Floating point overflow."},
      {"ends in 7", "ends in 7."},
      {"ends in /", "ends in /."},  // code 47, just above "."
      {"already.", "already."},
      {"ends in a blank ", "ends in a blank "},
      {"ends in !", "ends in !"},
      {"ends in )", "ends in )"},
      {"ends in -", "ends in -"},
      {"ends in a line break\n", "ends in a line break\n"},
      {"caf\xc3\xa9", "caf\xc3\xa9."},  // bytes above 127 count as above "."
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.shown, ErrorBoxText(c.message));
  }
}

}  // namespace
}  // namespace velmora
