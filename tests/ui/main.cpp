// One QApplication for all GUI tests, on the offscreen platform unless told otherwise,
// working in a directory of their own: every run writes Output.plt and Outplot.plt.
#include <clocale>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "PainterThreads.h"

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The tests count descriptors: the painter's threads open theirs now, once.
  velmora::testing::KeepEveryThread(*QThreadPool::globalInstance());
  std::setlocale(LC_NUMERIC, "C");
  QTemporaryDir workDirectory;
  if (!workDirectory.isValid() || !QDir::setCurrent(workDirectory.path())) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  QDir::setCurrent(QDir::tempPath());
  return result;
}
