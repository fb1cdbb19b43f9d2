// The error box's caption: the title the program derives from its file name.
#include <gtest/gtest.h>

#include <utility>

#include "ui/ErrorDisplay.h"

namespace velmora::testing {
namespace {

TEST(ApplicationTitleTest, ComesFromTheProgramFileName) {
  const std::pair<const char*, const char*> cases[] = {  // program path, title
      {"/usr/bin/velmora", "velmora"}, {"PLATES.EXE", "Plates"},
      {"/opt/Velmora/VelMora.app.bin", "Velmora"}, {"./gui_tests", "gui_tests"},
      {"/tmp/x", "x"}, {"/tmp/.hidden", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitleFrom(path), title) << path;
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
