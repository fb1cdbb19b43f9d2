// The about box: its look, where it opens and what closes it.
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/Main.h"
#include "ui/Unit2.h"

namespace velmora::testing {
namespace {

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_form.SetAboutBox(&m_box);
    m_form.show();
  }

  // Clicks About and runs check while the box is shown; a box that stays open after
  // check is closed so the test cannot hang.
  void WhileShown(std::function<void()> check) {
    QTimer::singleShot(0, &m_box, [this, check] {
      check();
      if (m_box.isVisible()) m_box.FormClick();
    });
    QTest::mouseClick(m_form.findChild<QWidget*>("About"), Qt::LeftButton);
  }

  QWidget* Part(const char* name) { return m_box.findChild<QWidget*>(QString::fromLatin1(name)); }

  // Where the box goes: centred over the main window's outer rectangle.
  QPoint CentredOverForm() const {
    const QRect main = m_form.frameGeometry();
    return {std::max(0, (main.width() - 292) / 2 + main.left()),
            std::max(0, (main.height() - 271) / 2 + main.top())};
  }

  TForm1 m_form{'.'};
  TForm2 m_box;
};

TEST_F(AboutBoxTest, LooksAsDesigned) {
  EXPECT_EQ(m_box.objectName(), "Form2");
  EXPECT_TRUE(m_box.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(m_box.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(m_box.size(), QSize(292, 271));
  EXPECT_EQ(m_box.palette().color(QPalette::Window), QColor(128, 128, 128));
  EXPECT_FALSE(m_box.isVisible());

  const struct {
    const char* name;
    QPoint place;
    const char* text;  // empty: of our own choosing
    QColor color;
  } labels[] = {
      {"Label1", {24, 16}, "Velmora", Qt::black},
      {"Label2", {128, 48}, "Version 1.1", Qt::black},
      {"Label3", {24, 208}, "", Qt::black},
      {"Label4", {24, 88}, "by:", Qt::black},
      {"Label5", {40, 104}, "", QColor(255, 251, 240)},
      {"Label6", {40, 128}, "", QColor(0, 0, 225)},
      {"Label7", {24, 152}, "Supervisor:", Qt::black},
      {"Label8", {40, 176}, "", QColor(255, 251, 240)},
      {"Label9", {128, 248}, "", Qt::black},
  };
  for (const auto& c : labels) {
    SCOPED_TRACE(c.name);
    auto* label = qobject_cast<QLabel*>(Part(c.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pos(), c.place);
    if (*c.text) {
      EXPECT_EQ(label->text(), c.text);
    }
    EXPECT_FALSE(label->text().isEmpty());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), c.color);
    EXPECT_TRUE(label->font().bold());
    // Every line stays inside the box.
    EXPECT_TRUE(m_box.rect().contains(label->geometry()));
  }
  EXPECT_TRUE(Part("Label6")->font().underline());

  auto* image = qobject_cast<QLabel*>(Part("Image1"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->geometry(), QRect(232, 16, 33, 33));
  EXPECT_EQ(image->pixmap().size(), QSize(32, 32));
  EXPECT_TRUE(image->pixmap().hasAlphaChannel());
}

TEST_F(AboutBoxTest, OpensCentredOverTheMainWindowAndKeepsThatPlace) {
  QPoint first;
  WhileShown([&] { first = m_box.pos(); });
  EXPECT_EQ(first, CentredOverForm());
  EXPECT_EQ(first, QPoint(383, 217));  // the main window at its designed place and size

  m_form.move(300, 120);
  QPoint second;
  WhileShown([&] { second = m_box.pos(); });
  EXPECT_EQ(second, first);
}

TEST_F(AboutBoxTest, KeepsItsFirstPlaceWhereverTheWindowSystemPutsIt) {
  QPoint first;
  WhileShown([&] { first = m_box.pos(); });
  ASSERT_EQ(first, QPoint(383, 217));
  m_form.move(300, 200);
  const QPoint overMovedForm = CentredOverForm();
  ASSERT_EQ(overMovedForm, QPoint(528, 407));

  // A window manager that centres a dialog over its main window whenever it maps it: at
  // the end of one showing the box is left there, at the start of the next it is put there.
  m_box.move(overMovedForm);
  QPoint leftThere;
  WhileShown([&] { leftThere = m_box.pos(); });
  EXPECT_EQ(leftThere, first);

  bool putBack = false;
  WhileShown([&] {
    m_box.move(overMovedForm);
    putBack = QTest::qWaitFor([&] { return m_box.pos() == first; });
  });
  EXPECT_TRUE(putBack);
}

TEST_F(AboutBoxTest, OnlyAClickOnTheBackgroundClosesIt) {
  bool openAfterLabel = false, openAfterIcon = false, openAfterEscape = false;
  bool closedByBackground = false;
  WhileShown([&] {
    QTest::mouseClick(Part("Label2"), Qt::LeftButton);
    openAfterLabel = m_box.isVisible();
    QTest::mouseClick(Part("Image1"), Qt::LeftButton);
    openAfterIcon = m_box.isVisible();
    QTest::keyClick(&m_box, Qt::Key_Escape);
    openAfterEscape = m_box.isVisible();
    // The gray gap between "by:" and the version line.
    QTest::mouseClick(&m_box, Qt::LeftButton, {}, QPoint(24, 76));
    closedByBackground = !m_box.isVisible();
  });
  EXPECT_TRUE(openAfterLabel);
  EXPECT_TRUE(openAfterIcon);
  EXPECT_TRUE(openAfterEscape);
  EXPECT_TRUE(closedByBackground);
}


// Return and keypad Enter on the focused About button show the box on their press, once;
// About is no default button.
TEST_F(AboutBoxTest, ReturnAndEnterShowItOnTheirPress) {
  auto* about = m_form.findChild<QPushButton*>("About");
  ASSERT_NE(about, nullptr);
  EXPECT_FALSE(about->isDefault());
  EXPECT_FALSE(about->autoDefault());
  // Sends the key to About and tells whether the box was shown meanwhile.
  const auto shownBy = [&](Qt::Key key, QEvent::Type type, bool repeat) {
    bool shown = false;
    QTimer::singleShot(0, &m_box, [&] {
      shown = m_box.isVisible();
      if (shown) m_box.FormClick();
    });
    QKeyEvent event(type, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier,
                    QStringLiteral("\r"), repeat);
    QCoreApplication::sendEvent(about, &event);
    QCoreApplication::processEvents();
    return shown;
  };
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(shownBy(key, QEvent::KeyPress, true)) << "auto-repeat";
    EXPECT_TRUE(shownBy(key, QEvent::KeyPress, false)) << "press";
    EXPECT_FALSE(shownBy(key, QEvent::KeyRelease, false)) << "release";
  }
}

}  // namespace
}  // namespace velmora::testing
