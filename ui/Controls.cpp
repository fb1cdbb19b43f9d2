#include "ui/Controls.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace velmora {

PictureControl::PictureControl(const PlotViews& views, View view, QWidget* parent)
    : QWidget(parent), m_views(views), m_view(view) {}

void PictureControl::ShowChanges(const PixelRect& changed) {
  if (changed.IsEmpty()) return;
  // From its first drawing the picture covers the whole control: nothing beneath it needs
  // painting first, which would cost more than the picture itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  update(QRect(changed.left, changed.top, changed.right - changed.left,
               changed.bottom - changed.top));
}

void PictureControl::paintEvent(QPaintEvent* event) {
  const Picture& picture = m_views.PictureOf(m_view);
  if (!picture.IsCreated()) return;
  // The picture's pixels are already in QImage::Format_RGB32 layout: wrap, do not copy.
  const QImage image(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(),
                     picture.Height(), picture.Width() * 4, QImage::Format_RGB32);
  QPainter painter(this);
  const QRect area = event->rect();
  painter.drawImage(area.topLeft(), image, area);
}

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  m_pressed = event->button() == Qt::LeftButton;
  event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = m_pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  m_pressed = false;
  event->accept();
  if (click) emit clicked();
}

namespace {
constexpr int kDesignDotsPerInch = 96;
constexpr int kDesignTextHeight = 13;  // pixels, of the 11-pixel design font

// a × b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}
}  // namespace

DesignScale DesignScale::ForScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int dotsPerInch =
      screen ? qRound(screen->logicalDotsPerInch()) : kDesignDotsPerInch;
  return DesignScale(dotsPerInch > 0 ? dotsPerInch : kDesignDotsPerInch);
}

int DesignScale::Font(int designPixels) const {
  return MulDiv(designPixels, m_dotsPerInch, kDesignDotsPerInch);
}

int DesignScale::Size(int designPixels) const {
  const int textHeight = Font(kDesignTextHeight);
  return MulDiv(designPixels, textHeight, kDesignTextHeight);
}

QRect DesignScale::Rect(int left, int top, int width, int height) const {
  return QRect(Size(left), Size(top), Size(width), Size(height));
}

}  // namespace velmora
