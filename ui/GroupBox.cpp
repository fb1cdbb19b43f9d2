#include "ui/GroupBox.h"

#include <QPainter>
#include <QStyle>

#include "ui/Controls.h"

namespace velmora {

namespace {
constexpr int kCaptionLeft = 8;  // design pixels
constexpr int kCaptionGap = 2;   // design pixels of line left out on each side of the caption
// The frame takes the shade of the other controls' outlines on the window's colour.
constexpr int kFrameDarker = 140;  // percent, as QColor::darker takes it
}  // namespace

GroupBox::GroupBox(const QString& title, const DesignScale& scale, QWidget* parent)
    : QGroupBox(title, parent),
      m_captionLeft(scale.Size(kCaptionLeft)),
      m_captionGap(scale.Size(kCaptionGap)) {}

void GroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QString caption = title();
  QRect captionRect;
  QRegion frameArea(rect());
  if (!caption.isEmpty()) {
    const QFontMetrics metrics = fontMetrics();
    captionRect = QRect(m_captionLeft, 0, metrics.horizontalAdvance(caption), metrics.height());
    frameArea -= captionRect.adjusted(-m_captionGap, 0, m_captionGap, 0);
  }
  // The top line runs through the middle of the caption's height and stops short of it.
  const int top = captionRect.height() / 2;
  painter.setClipRegion(frameArea);
  painter.setPen(palette().color(QPalette::Window).darker(kFrameDarker));
  painter.drawRect(QRect(0, top, width() - 1, height() - top - 1));
  if (caption.isEmpty()) return;
  painter.setClipping(false);
  style()->drawItemText(&painter, captionRect, Qt::AlignLeft | Qt::AlignTop, palette(),
                        isEnabled(), caption, QPalette::WindowText);
}

}  // namespace velmora
