// The about box: a borderless, stay-on-top window naming the program, its version and
// its author, shown modally from the main window and closed by a click on its background.
#pragma once

#include <QDialog>
#include <QPoint>

namespace velmora {

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Shows the box modally and returns when it has been closed. The first showing centres
  // it over mainWindow; later showings keep that place.
  int ShowModalOver(const QWidget& mainWindow);

  // A click on the box's background: closes it with the result "cancel".
  void FormClick();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  bool m_placed = false;
  QPoint m_place;              // where the first showing put the box
  bool m_putBackDone = false;  // this showing has already undone a move
};

}  // namespace velmora
