#include "ui/ErrorDisplay.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QTextLayout>

#include "text/ErrorText.h"
#include "ui/TitleBar.h"

namespace velmora {

namespace {

// A window manager's title bar, measured in the box's font made bold: its own font may be a
// quarter larger, and beside the caption it puts the window icon, the close button and
// margins, within eight lines' width even with the buttons a manager may add of its own.
constexpr double kTitleFontScale = 1.25;
constexpr int kTitleBarExtraLines = 8;

// The widest line of a message. The box wraps by itself what is wider than its own limit
// (500 pixels, and half the screen, for the icon and the text together), so lines of this
// width stay as they are broken here.
constexpr int kMessageLineWidth = 400;
constexpr int kIconColumnWidth = 100;

// The message broken into lines no wider than width: at blanks and after slashes where it
// can, anywhere inside a run too long for a line (a path, say), which the box left to
// itself would cut off at its edge.
QString WrapMessage(const QString& text, const QFont& font, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      QString piece = paragraph.mid(line.textStart(), line.textLength());
      while (piece.size() > 1 && piece.back() == QLatin1Char(' ')) piece.chop(1);
      lines << piece;
    }
    layout.endLayout();
    if (paragraph.isEmpty()) lines << QString();
  }
  return lines.join(QLatin1Char('\n'));
}

// A message box that, once it has sized itself to its message, widens to show its whole
// caption in a window manager's title bar and narrows to keep its frame on the screen. Left
// to itself it allows the caption only a small font's width, so a short message left the
// manager room for a few letters of it, and on a screen up to 1024 pixels wide it takes the
// screen's whole width before its frame is added.
class ErrorBox : public QMessageBox {
 public:
  ErrorBox(const QString& caption, const QString& text)
      : QMessageBox(QMessageBox::Critical, caption, text, QMessageBox::Ok) {}

 protected:
  bool event(QEvent* event) override {
    // QMessageBox sizes itself when shown and at every layout request.
    const bool result = QMessageBox::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) Fit();
    return result;
  }

 private:
  void Fit() {
    QFont titleFont = font();
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    const int caption = static_cast<int>(kTitleFontScale * title.horizontalAdvance(windowTitle()));
    int fitted = std::max(width(), caption + kTitleBarExtraLines * title.height());
    if (const QScreen* screen = this->screen())
      fitted = std::min(fitted, screen->availableGeometry().width() - 2 * title.height());
    if (fitted == width()) return;
    QLayout* grid = layout();
    const int height = grid->hasHeightForWidth() ? grid->totalHeightForWidth(fitted)
                                                 : grid->totalMinimumSize().height();
    setFixedSize(fitted, height);
  }
};

void ShowErrorBox(const QString& caption, const QString& text) {
  // Without a parent, exec() makes the box application modal: every window of the
  // program is disabled until OK is pressed.
  MakeErrorBox(caption, text)->exec();
}

ErrorDisplay& CurrentDisplay() {
  static ErrorDisplay display = ShowErrorBox;
  return display;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& caption, const QString& text) {
  auto box = std::make_unique<ErrorBox>(caption, text);
  int lineWidth = kMessageLineWidth;
  if (const QScreen* screen = box->screen())
    lineWidth = std::min(lineWidth, screen->availableGeometry().width() / 2 - kIconColumnWidth);
  box->setText(WrapMessage(text, box->font(), lineWidth));
  // A dialog's frame: title and close button, no minimise or maximise.
  box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);
  OnlyCloseOnTitleBar(*box);
  return box;
}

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
