#include "ui/Main.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleHints>

#include "model/ForceModel.h"
#include "model/Particle.h"
#include "model/TrajectoryRun.h"
#include "output/TrajectoryFiles.h"
#include "text/FieldConversion.h"
#include "ui/Controls.h"
#include "ui/ErrorDisplay.h"
#include "ui/GroupBox.h"
#include "ui/ProgramIcon.h"
#include "ui/Unit2.h"

namespace velmora {

namespace {

// Where the window opens and its outer size (frame and title bar included), in pixels.
constexpr int kWindowLeft = 155;
constexpr int kWindowTop = 10;
constexpr int kWindowOuterWidth = 748;
constexpr int kWindowOuterHeight = 686;

const QColor kCream(255, 251, 240);
const QColor kLinkBlue(0, 0, 255);
const QColor kLinkRed(255, 0, 0);
// A sans serif close to the design's 11-pixel font, present on Debian desktops.
const char* const kFontFamily = "Liberation Sans";
constexpr int kFontPixels = 11;

// During a run, pending events are handled at most once per this interval rather than
// after every step: a pass through Qt's event loop costs 2 to 3 microseconds, more than a
// whole time step, and would cap a run near 300,000 steps a second; a millisecond is far
// below what a user notices. The first call of a run always handles events.
constexpr qint64 kEventIntervalNs = 1'000'000;
// Reading the clock costs some 30 ns, a twentieth of a time step; every 16th step is
// often enough, as 16 steps take a few microseconds.
constexpr int kStepsPerClockRead = 16;
// The plot views are repainted at most about 60 times a second during a run.
constexpr qint64 kRefreshIntervalNs = 16'000'000;
constexpr qint64 kLongAgoNs = std::numeric_limits<qint64>::min() / 2;

// Places a label at (left, top); it sizes itself to its text.
QLabel* PlaceLabel(QLabel* label, const char* name, const DesignScale& scale, int left,
                   int top) {
  label->setObjectName(QString::fromLatin1(name));
  label->move(scale.Size(left), scale.Size(top));
  label->adjustSize();
  return label;
}

template <class Control>
Control* Place(Control* control, const char* name, const QRect& geometry) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(geometry);
  return control;
}

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

void Underline(QWidget* widget) {
  QFont font = widget->font();
  font.setUnderline(true);
  widget->setFont(font);
}

// The first focus goes to its control when the window is first activated, and Qt draws a
// focus frame only once a key has moved the focus. The start-up focus is shown as the
// keyboard's, frame and all; from then on the focus frames follow Qt's rule.
class StartupFocusFrame : public QObject {
 public:
  explicit StartupFocusFrame(QWidget* control) : QObject(control) {
    control->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn) return false;
    watched->removeEventFilter(this);
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
      static_cast<QWidget*>(watched)->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    return false;
  }
};

// The keys that press a focused push button.
bool IsButtonKey(int key) {
  return key == Qt::Key_Space || key == Qt::Key_Select || key == Qt::Key_Return ||
         key == Qt::Key_Enter;
}

}  // namespace

TForm1::TForm1(char decimalSeparator, QWidget* parent)
    : QWidget(parent), m_separator(decimalSeparator) {
  m_views = std::make_unique<PlotViews>(*this);
  m_clock.start();
  CreateControls();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
  const DesignScale scale = DesignScale::ForScreen();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Velmora"));
  setWindowIcon(ProgramIcon());
  QFont font(QString::fromLatin1(kFontFamily));
  font.setPixelSize(scale.Font(kFontPixels));
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kCream);
  setPalette(palette);
  setAutoFillBackground(true);
  // Without a window manager there is no frame, and the outer size is the client size;
  // with one, the first show takes the frame off (see event()).
  m_outerSize = QSize(scale.Size(kWindowOuterWidth), scale.Size(kWindowOuterHeight));
  move(kWindowLeft, kWindowTop);
  resize(m_outerSize);

  // Created in the design's order, so later controls lie above earlier ones.
  m_percent = PlaceLabel(new QLabel(QStringLiteral("0%"), this), "Percent", scale, 698, 612);
  m_percent->hide();
  const auto viewRect = [&](View view, int left, int top) {
    return scale.Rect(left, top, DesignViewSize(view).width, DesignViewSize(view).height);
  };
  m_image1 = Place(new PictureControl(*m_views, View::Image1, this), "Image1",
                   viewRect(View::Image1, 592, 480));
  m_image2 = Place(new PictureControl(*m_views, View::Image2, this), "Image2",
                   viewRect(View::Image2, 448, 480));

  m_activeForces = Place(new GroupBox(QStringLiteral("Active Forces"), scale, this),
                         "ActiveForces", scale.Rect(16, 480, 153, 153));
  m_checkAll = new LinkLabel(QStringLiteral("Select All"), m_activeForces);
  SetTextColor(m_checkAll, kLinkBlue);
  Underline(m_checkAll);
  PlaceLabel(m_checkAll, "CheckAll", scale, 16, 128);
  m_uncheckAll = new LinkLabel(QStringLiteral("Select None"), m_activeForces);
  SetTextColor(m_uncheckAll, kLinkRed);
  Underline(m_uncheckAll);
  PlaceLabel(m_uncheckAll, "UncheckAll", scale, 80, 128);
  // The window's switches, one below the other in the table's order.
  int switchTop = 24;
  for (const ForceRow& row : kForceRows) {
    if (!(row.takers & kTakenByWindow)) continue;
    auto* box = Place(new QCheckBox(QString::fromUtf8(row.caption), m_activeForces),
                      row.objectName, scale.Rect(16, switchTop, 97, 17));
    box->setChecked(row.checked);
    m_switches[static_cast<std::size_t>(row.force)] = box;
    switchTop += 20;
  }

  m_run = Place(new QPushButton(QStringLiteral("Run"), this), "Run", scale.Rect(448, 608, 75, 25));

  m_details = Place(new GroupBox(QStringLiteral("Details"), scale, this), "Details",
                    scale.Rect(184, 480, 249, 153));
  PlaceLabel(new QLabel(QStringLiteral("Initial Position (ratio):"), m_details),
             "InitialPosition", scale, 16, 24);
  PlaceLabel(new QLabel(QStringLiteral("Upper Face Velocity:"), m_details), "VelocityLabel",
             scale, 16, 48);
  PlaceLabel(new QLabel(QStringLiteral("Particle Diameter:"), m_details), "DiameterLabel",
             scale, 16, 72);
  PlaceLabel(new QLabel(QStringLiteral("m/s"), m_details), "Label2", scale, 200, 48);
  PlaceLabel(new QLabel(QStringLiteral("microns"), m_details), "Label3", scale, 200, 72);
  PlaceLabel(new QLabel(QStringLiteral("Particle Density:"), m_details), "DensityLabel", scale,
             16, 96);
  PlaceLabel(new QLabel(QStringLiteral("kg/m3"), m_details), "Label1", scale, 200, 96);
  PlaceLabel(new QLabel(QStringLiteral("Number of Particles:"), m_details), "Label4", scale, 16,
             120);
  int fieldTop = 24;
  for (const FieldRow& row : kFieldRows) {
    m_fields[static_cast<std::size_t>(row.field)] =
        Place(new QLineEdit(QString::fromUtf8(row.defaultText), m_details), row.objectName,
              scale.Rect(136, fieldTop, 57, 21));
    fieldTop += 24;
  }
  for (const FieldRow& row : kFieldRows) {
    connect(FieldControl(row.field), &QLineEdit::textChanged, this,
            [this, field = row.field] { m_converted[static_cast<std::size_t>(field)].valid = false; });
  }

  m_groupBox2 =
      Place(new GroupBox(QString(), scale, this), "GroupBox2", scale.Rect(16, 16, 705, 449));
  m_image3 = Place(new PictureControl(*m_views, View::Image3, m_groupBox2), "Image3",
                   viewRect(View::Image3, 40, 24));
  PlaceLabel(new QLabel(QStringLiteral("0"), m_groupBox2), "Label5", scale, 40, 432);
  PlaceLabel(new QLabel(QStringLiteral("0.75e-5"), m_groupBox2), "Label6", scale, 648, 424);
  m_minY = PlaceLabel(new QLabel(QStringLiteral("MinY"), m_groupBox2), "MinY", scale, 8, 416);
  m_maxY = PlaceLabel(new QLabel(QStringLiteral("MaxY"), m_groupBox2), "MaxY", scale, 8, 8);

  m_progress = Place(new QProgressBar(this), "Progress", scale.Rect(536, 612, 150, 17));
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->setTextVisible(false);
  m_progress->hide();

  m_about =
      Place(new QPushButton(QStringLiteral("About"), this), "About", scale.Rect(448, 576, 75, 25));

  // The keyboard walks the switches, then Run, the fields and About; the links and the
  // pictures act by mouse only.
  std::vector<QWidget*> tabOrder;
  for (QCheckBox* box : m_switches)
    if (box) tabOrder.push_back(box);
  tabOrder.push_back(m_run);
  tabOrder.insert(tabOrder.end(), m_fields.begin(), m_fields.end());
  tabOrder.push_back(m_about);
  for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  tabOrder.front()->setFocus();
  new StartupFocusFrame(tabOrder.front());

  m_run->installEventFilter(this);
  m_about->installEventFilter(this);
  connect(m_run, &QPushButton::clicked, this, &TForm1::RunClick);
  connect(m_about, &QPushButton::clicked, this, &TForm1::AboutClick);
  connect(m_checkAll, &LinkLabel::clicked, this, &TForm1::CheckAllClick);
  connect(m_uncheckAll, &LinkLabel::clicked, this, &TForm1::UncheckAllClick);
}

void TForm1::RunClick() {
  if (m_runInProgress) {
    // A stop request: the run finishes the particle in flight and ends.
    m_runFlag = false;
    return;
  }
  m_runFlag = true;
  m_runInProgress = true;
  // The first pass of a run handles events and shows the framed views at once.
  m_lastEventsNs = kLongAgoNs;
  m_stepsToClockRead = 0;
  m_lastRefreshNs = kLongAgoNs;
  std::string error;
  bool failed = false;
  try {
    Execute();
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  RefreshViews();
  if (failed) ShowIdle();
  // The wind-up reads Output.plt back without handling events, about 1.2 s per 10 M lines.
  // Clicks and keys that queued up meanwhile were meant for the run that just ended, a
  // second Stop most likely: handled while the run still counts as in progress, a Run/Stop
  // activation only clears the spent run flag, while switches and a close request act as
  // usual. The round trip to the window system brings in whatever it had queued by now.
  QGuiApplication::sync();
  // A press given during the run or its wind-up and still held belongs to this run: the
  // button comes back up, and eventFilter drops the rest of that gesture.
  if (m_runGesture != RunGesture::None) m_run->setDown(false);
  m_runInProgress = false;
  // The window is idle before the error box appears, so the user can correct a field.
  if (failed) ShowError(error);
  if (m_closeRequested) {
    m_closeRequested = false;
    close();
  }
}

void TForm1::CheckAllClick() { SetForces(true); }

void TForm1::UncheckAllClick() { SetForces(false); }

void TForm1::SetForces(bool checked) {
  // The design sets Brownian first, then the others in their order; a box already in the
  // state does not change again.
  if (QCheckBox* brownian = m_switches[static_cast<std::size_t>(Force::Brownian)])
    brownian->setChecked(checked);
  for (QCheckBox* box : m_switches)
    if (box) box->setChecked(checked);
}

void TForm1::AboutClick() {
  if (m_aboutBox) m_aboutBox->ShowModalOver(*this);
}

void TForm1::Execute() { ::velmora::Execute(*this, *m_views, ".", m_random); }

void TForm1::CalculateForces(double x, double y, double xPrev, double yPrev, double u,
                             double v, double uPrev, double vPrev, double dt, double& aX,
                             double& aY) {
  ::velmora::CalculateForces(*this, m_random, x, y, xPrev, yPrev, u, v, uPrev, vPrev, dt, aX,
                             aY);
}

double TForm1::Cc(double d) { return ::velmora::Cc(d); }

double TForm1::Uf(double x, double y) { return ::velmora::Uf(*this, x, y); }

double TForm1::Vf(double x, double y) { return ::velmora::Vf(x, y); }

QLineEdit* TForm1::FieldControl(Field field) const {
  return m_fields[static_cast<std::size_t>(field)];
}

long double TForm1::RealField(Field field) {
  ConvertedField& converted = m_converted[static_cast<std::size_t>(field)];
  if (converted.valid && converted.separator == m_separator) return converted.value;
  const long double value =
      ParseRealField(FieldControl(field)->text().toStdString(), m_separator);
  // Kept only while Details is locked: the number then stands for its text.
  converted = {!m_details->isEnabled(), m_separator, value};
  return value;
}

std::int32_t TForm1::IntegerField(Field field) {
  return ParseIntegerField(FieldControl(field)->text().toStdString());
}

bool TForm1::ForceChecked(Force force) {
  // A force the window has no switch for is off.
  const QCheckBox* box = m_switches[static_cast<std::size_t>(force)];
  return box && box->isChecked();
}

void TForm1::SetRunCaption(const std::string& caption) {
  m_run->setText(QString::fromStdString(caption));
}

void TForm1::SetDetailsEnabled(bool enabled) {
  m_details->setEnabled(enabled);
  for (ConvertedField& converted : m_converted) converted.valid = false;
}

void TForm1::SetProgressVisible(bool visible) {
  m_progress->setVisible(visible);
  m_percent->setVisible(visible);
}

void TForm1::DoSetProgressMax(int maximum) { m_progress->setMaximum(maximum); }

void TForm1::SetProgressPosition(int position) {
  if (position != m_progress->value()) {
    m_progress->setValue(position);
    // The bar repaints itself only after a change of a whole chunk (some 7 % at its width)
    // and would lag the percentage; it must show every release's position.
    m_progress->update();
  }
  // Events are handled once per time step. Particles that take no step (released outside
  // the gap, or a time step of 0) would hold the window, Stop unanswered, for the whole
  // run: up to 2^31 releases, hours. After such a particle the release handles them.
  if (position > 1 && !m_steppedSinceRelease) HandlePendingEvents();
  m_steppedSinceRelease = false;
}

void TForm1::SetPercentText(const std::string& text) {
  m_percent->setText(QString::fromStdString(text));
  m_percent->adjustSize();
}

void TForm1::ProcessEvents() {
  m_steppedSinceRelease = true;
  if (--m_stepsToClockRead > 0) return;
  m_stepsToClockRead = kStepsPerClockRead;
  HandlePendingEvents();
}

void TForm1::HandlePendingEvents() {
  const qint64 now = m_clock.nsecsElapsed();
  if (now - m_lastEventsNs < kEventIntervalNs) return;
  m_lastEventsNs = now;
  if (now - m_lastRefreshNs >= kRefreshIntervalNs) {
    m_lastRefreshNs = now;
    RefreshViews();
  }
  QCoreApplication::processEvents();
}

PictureControl* TForm1::ViewControl(View view) const {
  switch (view) {
    case View::Image1: return m_image1;
    case View::Image2: return m_image2;
    case View::Image3: return m_image3;
  }
  return m_image3;
}

int TForm1::ViewWidth(View view) { return ViewControl(view)->width(); }

int TForm1::ViewHeight(View view) { return ViewControl(view)->height(); }

void TForm1::SetMinYCaption(const std::string& text) {
  m_minY->setText(QString::fromStdString(text));
  m_minY->adjustSize();
}

void TForm1::SetMaxYCaption(const std::string& text) {
  m_maxY->setText(QString::fromStdString(text));
  m_maxY->adjustSize();
}

void TForm1::ShowIdle() {
  SetRunCaption("Run");
  SetDetailsEnabled(true);
  SetProgressVisible(false);
}

void TForm1::RefreshViews() {
  // Only what was drawn since the last refresh: a few new segments, or a whole view when
  // it was cleared and framed.
  for (View view : {View::Image1, View::Image2, View::Image3})
    ViewControl(view)->ShowChanges(m_views->TakeChangedArea(view));
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (m_runInProgress) {
    // The run keeps the thread; the window closes once it has returned.
    m_closeRequested = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) m_separator = UserDecimalSeparator();
  QWidget::changeEvent(event);
}

bool TForm1::event(QEvent* event) {
  // A window manager adds its frame after the window is first shown; the outer size is
  // the designed one, so the client area gives up what the frame takes, once.
  if (!m_outerSizeFitted && isVisible() &&
      (event->type() == QEvent::Move || event->type() == QEvent::Show ||
       event->type() == QEvent::WindowActivate)) {
    const QSize outer = frameGeometry().size();
    const QSize client = size();
    if (outer != client) {
      m_outerSizeFitted = true;
      resize(m_outerSize - (outer - client));
    }
  }
  return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_run) return FilterRunButton(event);
  if (watched == m_about) return ActOnEnterKeys(m_about, event);
  return QWidget::eventFilter(watched, event);
}

bool TForm1::FilterRunButton(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      // Under xcb the second press of a double click arrives as MouseButtonDblClick alone.
      // During a run it is a Stop like any press; when idle (a short run already over) it
      // is dropped with the rest of its gesture.
      const bool secondClick = event->type() == QEvent::MouseButtonDblClick;
      // Qt pairs clicks, so the third press of a triple click arrives as a plain press. A
      // chain of presses, each within the double-click interval of the one before, is one
      // gesture: from its first press on Stop, it starts nothing.
      const bool chainOnStop =
          ContinuesChainOnStop(static_cast<QMouseEvent*>(event)->timestamp());
      const bool spent = secondClick || chainOnStop;
      m_runGesture = m_runInProgress || spent ? RunGesture::SpentMouse : RunGesture::None;
      return spent && !m_runInProgress;
    }
    case QEvent::MouseMove:
      // Moved back over the button, a held press would push it down again.
      return m_runGesture == RunGesture::SpentMouse && !m_runInProgress;
    case QEvent::MouseButtonRelease: {
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton ||
          m_runGesture != RunGesture::SpentMouse)
        return false;
      m_runGesture = RunGesture::None;
      // Released during the run, it is that run's Stop.
      return !m_runInProgress;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (!IsButtonKey(key->key())) return false;
      const bool press = event->type() == QEvent::KeyPress;
      // Qt 6.4's xcb now and then delivers an auto-repeat as a plain release and a plain
      // press of one timestamp: that press is a repeat, and does what a marked one does.
      const bool unmarkedRepeat = press && !key->isAutoRepeat() && key->key() == m_releasedKey &&
                                  key->timestamp() != 0 && key->timestamp() == m_releaseTime;
      const bool plainRelease = !press && !key->isAutoRepeat();
      m_releasedKey = plainRelease ? key->key() : 0;
      m_releaseTime = plainRelease ? key->timestamp() : 0;
      const bool repeat = key->isAutoRepeat() || unmarkedRepeat;
      if (press && !repeat) {
        m_runGesture = m_runInProgress ? RunGesture::SpentKey : RunGesture::None;
        m_spentKey = key->key();
      }
      const bool spent = m_runGesture == RunGesture::SpentKey && key->key() == m_spentKey;
      if (spent && !press && !key->isAutoRepeat()) m_runGesture = RunGesture::None;
      // A key held since the last run: its auto-repeat and its release do nothing.
      if (spent && !m_runInProgress) return true;
      if (unmarkedRepeat) return true;
      return ActOnEnterKeys(m_run, event);
    }
    default:
      return false;
  }
}

bool TForm1::ContinuesChainOnStop(quint64 time) {
  const auto interval =
      static_cast<quint64>(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  const bool continues = time != 0 && m_lastPressTime != 0 && time - m_lastPressTime < interval;
  m_chainOnStop = m_runInProgress || (continues && m_chainOnStop);
  m_lastPressTime = time;
  return m_chainOnStop;
}

bool TForm1::ActOnEnterKeys(QAbstractButton* button, QEvent* event) {
  // Return and keypad Enter press a focused button as Space does, but act on the key's
  // press, once: their auto-repeat does nothing. QPushButton answers them only as a
  // dialog's default button, which neither button is.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) button->click();
  return true;
}

}  // namespace velmora
