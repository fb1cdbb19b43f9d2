// The window's look before the first run, read from its pixels: the panels in the window's
// cream, the group captions on their frame lines, the start-up focus frame on Drag.
#include <algorithm>
#include <vector>

#include <QApplication>
#include <QImage>

#include "GuiFixture.h"

namespace velmora::testing {
namespace {

const QRgb kCream = qRgb(255, 251, 240);

bool IsText(QRgb pixel) { return qGray(pixel) < 128; }

class LookTest : public MainWindowTest {
 protected:
  // The window as it is on screen, children and all.
  QImage Screen() const { return m_form->grab().toImage(); }

  // Where a control's point lies in Screen().
  QPoint OnScreen(const char* name, QPoint point) const {
    return Find(name)->mapTo(m_form.get(), point);
  }

  // The points of area (in the group's coordinates) that none of its controls covers.
  std::vector<QPoint> Uncovered(const char* group, const QRect& area) const {
    QRegion region(area);
    for (const QObject* child : Find(group)->children())
      if (auto* control = qobject_cast<const QWidget*>(child)) region -= control->geometry();
    std::vector<QPoint> points;
    for (const QRect& rect : region)
      for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) points.emplace_back(x, y);
    return points;
  }
};

TEST_F(LookTest, PanelsAndEmptyPicturesShowTheWindowsCream) {
  const QImage screen = Screen();
  // Nothing drawn yet: each picture shows what lies behind it.
  for (const char* picture : {"Image1", "Image2", "Image3"}) {
    SCOPED_TRACE(picture);
    const QRect area = Find(picture)->rect();
    for (const QPoint point : {area.topLeft(), area.center(), area.bottomRight()})
      EXPECT_EQ(screen.pixel(OnScreen(picture, point)), kCream);
  }
  // Inside each frame, every pixel that no control covers.
  for (const char* group : {"ActiveForces", "Details", "GroupBox2"}) {
    SCOPED_TRACE(group);
    const QWidget* box = Find(group);
    const int below = box->fontMetrics().height();  // clear of the caption and top line
    int others = 0;
    for (const QPoint point :
         Uncovered(group, QRect(2, below, box->width() - 4, box->height() - below - 2)))
      others += screen.pixel(OnScreen(group, point)) != kCream;
    EXPECT_EQ(others, 0);
  }
}

TEST_F(LookTest, CaptionsStandOnTheFrameLine) {
  const QImage screen = Screen();
  for (const char* group : {"ActiveForces", "Details"}) {
    SCOPED_TRACE(group);
    const QWidget* box = Find(group);
    // The top line, found right of the caption.
    const int right = box->width() - 8;
    int line = 0;
    while (line < box->height() && screen.pixel(OnScreen(group, {right, line})) == kCream) ++line;
    ASSERT_LT(line, box->height());
    EXPECT_NE(screen.pixel(OnScreen(group, {2, line})), kCream) << "the line runs left of it";
    // The caption's text spans the line, above and below it.
    int top = box->height(), bottom = -1;
    for (const QPoint point :
         Uncovered(group, QRect(0, 0, right, line + box->fontMetrics().height())))
      if (IsText(screen.pixel(OnScreen(group, point)))) {
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
      }
    EXPECT_LT(top, line);
    EXPECT_GT(bottom, line);
  }
}

TEST_F(LookTest, StartUpFocusOnDragShowsItsFocusFrame) {
  QApplication::setActiveWindow(m_form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
  QWidget* drag = Find("Drag");
  ASSERT_TRUE(drag->hasFocus());
  const QImage atStartUp = drag->grab().toImage();

  // The same focus given by the keyboard, and no focus at all.
  QTest::keyClick(drag, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_TRUE(drag->hasFocus());
  const QImage byKeyboard = drag->grab().toImage();
  Find("Brownian")->setFocus(Qt::MouseFocusReason);
  const QImage withoutFocus = drag->grab().toImage();

  EXPECT_TRUE(atStartUp == byKeyboard);
  EXPECT_FALSE(atStartUp == withoutFocus);
}

}  // namespace
}  // namespace velmora::testing
