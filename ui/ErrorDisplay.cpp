#include "ui/ErrorDisplay.h"

#include <utility>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "text/ErrorText.h"

namespace velmora {

namespace {

void ShowErrorBox(const QString& caption, const QString& text) {
  // Without a parent, exec() makes the box application modal: every window of the
  // program is disabled until OK is pressed.
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
  box.exec();
}

ErrorDisplay& CurrentDisplay() {
  static ErrorDisplay display = ShowErrorBox;
  return display;
}

}  // namespace

QString ApplicationTitleFrom(const QString& programPath) {
  QString name = QFileInfo(programPath).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString ApplicationTitle() {
  return ApplicationTitleFrom(QCoreApplication::applicationFilePath());
}

ErrorDisplay SetErrorDisplay(ErrorDisplay display) {
  if (!display) display = ShowErrorBox;
  return std::exchange(CurrentDisplay(), std::move(display));
}

void ShowError(const std::string& message) {
  CurrentDisplay()(ApplicationTitle(), QString::fromStdString(ErrorBoxText(message)));
}

}  // namespace velmora
