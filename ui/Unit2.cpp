#include "ui/Unit2.h"

#include <algorithm>

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

#include "ui/Controls.h"
#include "ui/ProgramIcon.h"

namespace velmora {

namespace {

constexpr int kBoxWidth = 292;
constexpr int kBoxHeight = 271;
constexpr int kIconPixels = 32;  // the icon image drawn in the box, unscaled

const QColor kGray(128, 128, 128);
const QColor kTextBlack(0, 0, 0);
const QColor kCream(255, 251, 240);
const QColor kMailBlue(0, 0, 225);

// Arial-like and a casual face, with fallbacks present on Debian desktops.
const QStringList kSansFamilies = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
const QStringList kCasualFamilies = {QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"),
                                     QStringLiteral("DejaVu Sans")};

struct LabelDesign {
  const char* name;
  int left;
  int top;
  const char* text;
  const QStringList& families;
  int fontPixels;
  bool underline;
  QColor color;
};

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  const DesignScale scale = DesignScale::ForScreen();
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Form2"));
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(scale.Font(11));
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kGray);
  setPalette(palette);
  setAutoFillBackground(true);
  setFixedSize(scale.Size(kBoxWidth), scale.Size(kBoxHeight));

  const LabelDesign labels[] = {
      {"Label1", 24, 16, "Velmora", kSansFamilies, 25, false, kTextBlack},
      {"Label2", 128, 48, "Version 1.1", kCasualFamilies, 15, false, kTextBlack},
      {"Label3", 24, 208, "Aerosol physics course project", kSansFamilies, 15, false,
       kTextBlack},
      {"Label4", 24, 88, "by:", kSansFamilies, 15, false, kTextBlack},
      {"Label5", 40, 104, "Velmora developers", kSansFamilies, 15, false, kCream},
      {"Label6", 40, 128, "velmora@example.org", kSansFamilies, 15, true, kMailBlue},
      {"Label7", 24, 152, "Supervisor:", kSansFamilies, 15, false, kTextBlack},
      {"Label8", 40, 176, "The course tutor", kSansFamilies, 15, false, kCream},
  };
  const auto makeLabel = [&](const LabelDesign& design) {
    auto* label = new QLabel(QString::fromUtf8(design.text), this);
    label->setObjectName(QString::fromLatin1(design.name));
    QFont labelFont;
    labelFont.setFamilies(design.families);
    labelFont.setPixelSize(scale.Font(design.fontPixels));
    labelFont.setBold(true);
    labelFont.setUnderline(design.underline);
    label->setFont(labelFont);
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, design.color);
    labelPalette.setColor(QPalette::Window, kGray);
    label->setPalette(labelPalette);
    label->setAutoFillBackground(true);
    // A label takes its clicks and does nothing with them: only the background closes
    // the box.
    label->setAttribute(Qt::WA_NoMousePropagation);
    label->move(scale.Size(design.left), scale.Size(design.top));
    label->adjustSize();
  };
  for (const LabelDesign& design : labels) makeLabel(design);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("Image1"));
  image->setGeometry(scale.Rect(232, 16, 33, 33));
  image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image->setPixmap(QPixmap::fromImage(ProgramIconImage(kIconPixels)));
  image->setAttribute(Qt::WA_NoMousePropagation);

  makeLabel(LabelDesign{"Label9", 128, 248, "\u00A9 2024 All rights reserved", kSansFamilies,
                        12, false, kTextBlack});
}

int TForm2::ShowModalOver(const QWidget& mainWindow) {
  if (!m_placed) {
    // Centred over the main window's outer rectangle, halves rounded toward zero, never
    // off the top or left of the screen.
    const QRect main = mainWindow.frameGeometry();
    const QSize box = frameGeometry().size();
    m_place = QPoint(std::max(0, (main.width() - box.width()) / 2 + main.left()),
                     std::max(0, (main.height() - box.height()) / 2 + main.top()));
    m_placed = true;
  }
  // Every showing puts the box back at its first place, wherever it was left.
  move(m_place);
  m_putBackDone = false;
  return exec();
}

void TForm2::FormClick() { reject(); }

void TForm2::mousePressEvent(QMouseEvent* event) {
  // Only clicks that no label or picture took arrive here.
  if (event->button() == Qt::LeftButton) FormClick();
}

void TForm2::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // A window manager may place a dialog that it maps by its own rule, centred over the main
  // window where that is now. The box goes back to its place, once a showing, so that a
  // manager which insists on its own place is not fought.
  if (m_placed && isVisible() && !m_putBackDone && pos() != m_place) {
    m_putBackDone = true;
    move(m_place);
  }
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // The box has no cancel key: Escape must not close it, only a click does.
  QWidget::keyPressEvent(event);
}

}  // namespace velmora
