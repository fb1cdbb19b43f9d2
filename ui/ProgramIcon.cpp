#include "ui/ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {

QImage ProgramIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const qreal s = size;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  // The gas between the plates: a faint band, so the motif reads as one shape.
  const QRectF gap(0.06 * s, 0.18 * s, 0.88 * s, 0.64 * s);
  painter.fillRect(gap, QColor(160, 200, 240, 110));

  // The plates: the upper one moves (lighter, with a stroke of motion), the lower rests.
  const qreal plateHeight = qMax<qreal>(2.0, 0.13 * s);
  const QRectF upper(0.02 * s, 0.06 * s, 0.96 * s, plateHeight);
  const QRectF lower(0.02 * s, 0.94 * s - plateHeight, 0.96 * s, plateHeight);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(70, 110, 170));
  painter.drawRoundedRect(upper, 0.03 * s, 0.03 * s);
  painter.setBrush(QColor(55, 60, 70));
  painter.drawRoundedRect(lower, 0.03 * s, 0.03 * s);

  // The particle's path: released at the left, carried right by the flow while it drifts.
  QPainterPath path;
  path.moveTo(0.10 * s, 0.62 * s);
  path.cubicTo(0.35 * s, 0.64 * s, 0.45 * s, 0.40 * s, 0.70 * s, 0.42 * s);
  QPen trace(QColor(200, 60, 20), qMax<qreal>(1.0, 0.06 * s), Qt::SolidLine, Qt::RoundCap);
  painter.setPen(trace);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);

  // The particle itself at the end of its path.
  const qreal radius = qMax<qreal>(1.5, 0.11 * s);
  painter.setPen(QPen(QColor(90, 20, 0), qMax<qreal>(0.8, 0.025 * s)));
  painter.setBrush(QColor(250, 150, 30));
  painter.drawEllipse(QPointF(0.76 * s, 0.42 * s), radius, radius);
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
  return icon;
}

}  // namespace velmora
