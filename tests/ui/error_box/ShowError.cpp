// Shows one error box as the window does, for error_box_frame_test.sh, which looks at it
// under a window manager; returns when the box is dismissed.
#include <QApplication>

#include "ui/ErrorDisplay.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  velmora::ShowError(argc > 1 ? argv[1] : "I/O error 28");
  return 0;
}
