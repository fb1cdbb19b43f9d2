// Build-time helper: writes the program icon's images as
// <dir>/<size>x<size>/velmora.png for the desktop's icon theme, drawn by the same code
// as the window's icon. Needs no display: it paints on QImage only.
#include <cstdio>

#include <QDir>
#include <QString>

#include "ui/ProgramIcon.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora-icon-images DIR\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int size : velmora::kIconSizes) {
    const QString dir = QStringLiteral("%1/%2x%2").arg(root).arg(size);
    const QString file = dir + QStringLiteral("/velmora.png");
    if (!QDir().mkpath(dir) || !velmora::ProgramIconImage(size).save(file, "PNG")) {
      std::fprintf(stderr, "velmora-icon-images: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
