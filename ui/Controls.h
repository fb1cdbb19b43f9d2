// Two small controls of the main window: a picture that shows a plot view's off-screen
// picture, and a label that acts as a link.
#pragma once

#include <QLabel>
#include <QRect>
#include <QWidget>

#include "output/PlotViews.h"

namespace velmora {

// Shows the picture of one plot view at its top-left corner. Before the view's first
// drawing there is no picture and the parent's background shows through.
class PictureControl : public QWidget {
 public:
  PictureControl(const PlotViews& views, View view, QWidget* parent);

  // Schedules a repaint of the part of the picture that changed (empty: none).
  void ShowChanges(const PixelRect& changed);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const PlotViews& m_views;
  View m_view;
};

// A label that reports a left-button click (press and release on it), like a link.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  LinkLabel(const QString& text, QWidget* parent);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool m_pressed = false;
};

// The windows are laid out in pixels at 96 pixels per inch. On a screen of another
// density they are scaled once, at creation: fonts by the ratio of the densities,
// positions and sizes by the ratio of the design font's new text height to 13 pixels.
class DesignScale {
 public:
  // The scale for the primary screen's logical density.
  static DesignScale ForScreen();
  explicit DesignScale(int dotsPerInch) : m_dotsPerInch(dotsPerInch) {}

  int Font(int designPixels) const;  // a font's pixel size
  int Size(int designPixels) const;  // a position or size
  QRect Rect(int left, int top, int width, int height) const;

 private:
  int m_dotsPerInch;
};

}  // namespace velmora
