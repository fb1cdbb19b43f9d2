// The error box's caption (the title the program derives from its file name), its text
// and its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <QLabel>
#include <QMessageBox>
#include <QScreen>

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


// Under a window manager the box is a dialog whose title bar shows the whole caption, and
// the longest message, a file error naming a 200-character path, wraps within the screen.
TEST(ErrorBoxTest, IsADialogWideEnoughForItsCaptionAndNoWiderThanTheScreen) {
  const QString longPath = QStringLiteral("/") + QString(99, QLatin1Char('d')) +
                           QStringLiteral("/") + QString(88, QLatin1Char('e')) +
                           QStringLiteral("/Output.plt");
  ASSERT_EQ(longPath.size(), 200);
  const struct {
    const char* caption;
    QString text;
  } cases[] = {
      {"velmora", QStringLiteral("I/O error 28.")},
      {"velmora", longPath + QStringLiteral(": I/O error 28.")},
      {"velmora", QString(200, QLatin1Char('f')) + QStringLiteral(": I/O error 28.")},
      {"a_much_longer_program_file_name", QStringLiteral("I/O error 28.")},
      // A caption longer than the screen is wide: the box stops at the screen's width.
      {"an_absurdly_long_program_file_name_an_absurdly_long_program_file_name_"
       "an_absurdly_long_program_file_name_an_absurdly_long_program_file_name",
       QStringLiteral("I/O error 28.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const auto box = MakeErrorBox(QString::fromLatin1(c.caption), c.text);
    const Qt::WindowFlags flags = box->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // A single button, OK; the title bar's close button stands for it.
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons()[0]), QMessageBox::Ok);
    box->show();
    // The caption in a bold title font a quarter larger, beside four buttons with their
    // margins, a line's width each (openbox draws the icon, minimise, maximise and close:
    // at 146 pixels it showed "ve...ra").
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    const int screenWidth = box->screen()->availableGeometry().width();
    EXPECT_GE(box->width(),
              std::min(1.25 * title.horizontalAdvance(QString::fromLatin1(c.caption)) +
                           6 * title.height(),
                       screenWidth - 2.0 * title.height()));
    EXPECT_LE(box->frameGeometry().width(), screenWidth);
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    // The whole message is in view: every character, in lines no wider than the label.
    EXPECT_TRUE(box->rect().contains(label->geometry()));
    EXPECT_EQ(label->text().remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
              QString(c.text).remove(QLatin1Char(' ')));
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    for (const QString& line : lines)
      EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
    EXPECT_GE(label->height(), static_cast<int>(lines.size()) * label->fontMetrics().height());
    box->hide();
  }
}

}  // namespace
}  // namespace velmora::testing
