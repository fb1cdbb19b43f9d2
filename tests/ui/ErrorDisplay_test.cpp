// The error box's caption: the title the program derives from its file name.
#include <gtest/gtest.h>

#include "ui/ErrorDisplay.h"

namespace velmora::testing {
namespace {

TEST(ApplicationTitleTest, ComesFromTheProgramFileName) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/velmora", "velmora"},
      {"PLATES.EXE", "Plates"},
      {"/opt/Velmora/VelMora.app.bin", "Velmora"},
      {"./gui_tests", "gui_tests"},
      {"/tmp/x", "x"},
      {"/tmp/.hidden", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationTitleFrom(c.path), c.title) << c.path;
}

TEST(ErrorDisplayTest, ShowsTheMessageWithItsPeriodUnderTheTitle) {
  QString caption, text;
  const ErrorDisplay previous = SetErrorDisplay([&](const QString& c, const QString& t) {
    caption = c;
    text = t;
  });
  ShowError("Floating point overflow");
  EXPECT_EQ(caption, ApplicationTitle());
  EXPECT_EQ(text, "Floating point overflow.");
  ShowError("I/O error 28.");
  EXPECT_EQ(text, "I/O error 28.");
  SetErrorDisplay(previous);
}

}  // namespace
}  // namespace velmora::testing
