// The main window as the user meets it: its controls, the keyboard order, the run/stop
// toggle, live switches, errors, the decimal separator and what the views show.
#include <cstdio>
#include <functional>
#include <sstream>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "GuiFixture.h"

namespace velmora::testing {
namespace {

struct ControlCase {
  const char* name;
  const char* kind;    // a Qt class the control inherits
  const char* parent;  // object name of the parent
  QRect geometry;      // for labels, which size themselves to their text, the size is 0 × 0
  const char* text;    // caption, text or group title
  bool visible;
  int checked;  // 1 checked, 0 clear, -1 not a switch
};

const ControlCase kControls[] = {
    {"Percent", "QLabel", "Form1", {698, 612, 0, 0}, "0%", false, -1},
    {"Image1", "QWidget", "Form1", {592, 480, 129, 89}, "", true, -1},
    {"Image2", "QWidget", "Form1", {448, 480, 129, 89}, "", true, -1},
    {"ActiveForces", "QGroupBox", "Form1", {16, 480, 153, 153}, "Active Forces", true, -1},
    {"CheckAll", "QLabel", "ActiveForces", {16, 128, 0, 0}, "Select All", true, -1},
    {"UncheckAll", "QLabel", "ActiveForces", {80, 128, 0, 0}, "Select None", true, -1},
    {"Drag", "QCheckBox", "ActiveForces", {16, 24, 97, 17}, "Drag", true, 1},
    {"Brownian", "QCheckBox", "ActiveForces", {16, 44, 97, 17}, "Brownian", true, 1},
    {"Gravity", "QCheckBox", "ActiveForces", {16, 64, 97, 17}, "Gravity", true, 1},
    {"Saffman", "QCheckBox", "ActiveForces", {16, 84, 97, 17}, "Saffman", true, 0},
    {"VirtualMass", "QCheckBox", "ActiveForces", {16, 104, 97, 17}, "Virtual Mass", true, 0},
    {"Run", "QPushButton", "Form1", {448, 608, 75, 25}, "Run", true, -1},
    {"Details", "QGroupBox", "Form1", {184, 480, 249, 153}, "Details", true, -1},
    {"InitialPosition", "QLabel", "Details", {16, 24, 0, 0}, "Initial Position (ratio):", true, -1},
    {"VelocityLabel", "QLabel", "Details", {16, 48, 0, 0}, "Upper Face Velocity:", true, -1},
    {"DiameterLabel", "QLabel", "Details", {16, 72, 0, 0}, "Particle Diameter:", true, -1},
    {"Label2", "QLabel", "Details", {200, 48, 0, 0}, "m/s", true, -1},
    {"Label3", "QLabel", "Details", {200, 72, 0, 0}, "microns", true, -1},
    {"DensityLabel", "QLabel", "Details", {16, 96, 0, 0}, "Particle Density:", true, -1},
    {"Label1", "QLabel", "Details", {200, 96, 0, 0}, "kg/m3", true, -1},
    {"Label4", "QLabel", "Details", {16, 120, 0, 0}, "Number of Particles:", true, -1},
    {"InitPosition", "QLineEdit", "Details", {136, 24, 57, 21}, "0.5", true, -1},
    {"Velocity", "QLineEdit", "Details", {136, 48, 57, 21}, "0.5", true, -1},
    {"DiameterEdit", "QLineEdit", "Details", {136, 72, 57, 21}, "1.0", true, -1},
    {"DensityEdit", "QLineEdit", "Details", {136, 96, 57, 21}, "1000", true, -1},
    {"NumParticle", "QLineEdit", "Details", {136, 120, 57, 21}, "100", true, -1},
    {"GroupBox2", "QGroupBox", "Form1", {16, 16, 705, 449}, "", true, -1},
    {"Image3", "QWidget", "GroupBox2", {40, 24, 649, 385}, "", true, -1},
    {"Label5", "QLabel", "GroupBox2", {40, 432, 0, 0}, "0", true, -1},
    {"Label6", "QLabel", "GroupBox2", {648, 424, 0, 0}, "0.75e-5", true, -1},
    {"MinY", "QLabel", "GroupBox2", {8, 416, 0, 0}, "MinY", true, -1},
    {"MaxY", "QLabel", "GroupBox2", {8, 8, 0, 0}, "MaxY", true, -1},
    {"Progress", "QProgressBar", "Form1", {536, 612, 150, 17}, "", false, -1},
    {"About", "QPushButton", "Form1", {448, 576, 75, 25}, "About", true, -1},
};

QString TextOf(const QWidget* control) {
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
  return {};
}

TEST_F(MainWindowTest, ControlsStartAsDesigned) {
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    const QWidget* control = Find(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->inherits(c.kind));
    EXPECT_EQ(control->parentWidget()->objectName(), c.parent);
    EXPECT_EQ(control->pos(), c.geometry.topLeft());
    if (!c.geometry.isEmpty()) {
      EXPECT_EQ(control->size(), c.geometry.size());
    }
    EXPECT_EQ(TextOf(control), c.text);
    EXPECT_EQ(control->isVisible(), c.visible);
    EXPECT_TRUE(control->isEnabled());
    if (c.checked >= 0) {
      EXPECT_EQ(static_cast<const QCheckBox*>(control)->isChecked(), c.checked == 1);
    }
  }
  // Every control of the window is in the table.
  EXPECT_EQ(m_form->findChildren<QWidget*>(Qt::FindChildrenRecursively).size(),
            static_cast<qsizetype>(std::size(kControls)));

  EXPECT_EQ(m_form->objectName(), "Form1");
  EXPECT_EQ(m_form->windowTitle(), "Velmora");
  EXPECT_EQ(m_form->frameGeometry(), QRect(155, 10, 748, 686));
  EXPECT_EQ(m_form->palette().color(QPalette::Window), QColor(255, 251, 240));
  EXPECT_FALSE(m_form->windowIcon().isNull());

  const auto* progress = Find<QProgressBar>("Progress");
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 0);

  const struct {
    const char* name;
    QColor color;
  } links[] = {{"CheckAll", QColor(0, 0, 255)}, {"UncheckAll", QColor(255, 0, 0)}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    const QWidget* label = Find(link.name);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), link.color);
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  }
}

TEST_F(MainWindowTest, VisibleControlsDoNotOverlap) {
  // Labels size themselves to the font: a font much wider than the design's would push
  // them into their neighbours.
  QList<QWidget*> parents = m_form->findChildren<QWidget*>();
  parents << m_form.get();
  for (QWidget* parent : parents) {
    QList<QWidget*> siblings;
    for (QObject* child : parent->children())
      if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible())
        siblings << widget;
    for (qsizetype i = 0; i < siblings.size(); ++i)
      for (qsizetype j = i + 1; j < siblings.size(); ++j)
        EXPECT_FALSE(siblings[i]->geometry().intersects(siblings[j]->geometry()))
            << siblings[i]->objectName().toStdString() << " and "
            << siblings[j]->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, FocusStartsOnDragAndTabWalksTheDesignedOrder) {
  QApplication::setActiveWindow(m_form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
  const char* const order[] = {"Drag",     "Brownian",     "Gravity",     "Saffman",
                               "VirtualMass", "Run",       "InitPosition", "Velocity",
                               "DiameterEdit", "DensityEdit", "NumParticle", "About",
                               "Drag"};
  for (const char* name : order) {
    EXPECT_EQ(QApplication::focusWidget(), Find(name)) << name;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
}

TEST_F(MainWindowTest, RunLocksFieldsButNotSwitches) {
  SetText("NumParticle", "1");
  bool checked = false;
  DuringRun([&] {
    checked = true;
    EXPECT_TRUE(m_form->RunInProgress());
    EXPECT_EQ(Find<QAbstractButton>("Run")->text(), "Stop");
    EXPECT_FALSE(Find("Details")->isEnabled());
    EXPECT_FALSE(Find("InitPosition")->isEnabled());
    EXPECT_TRUE(Find("ActiveForces")->isEnabled());
    EXPECT_TRUE(Find("Drag")->isEnabled());
    EXPECT_TRUE(Find("Progress")->isVisible());
    EXPECT_TRUE(Find("Percent")->isVisible());
    EXPECT_EQ(Find<QLabel>("Percent")->text(), "100%");
    EXPECT_EQ(Find<QProgressBar>("Progress")->maximum(), 1);
    EXPECT_EQ(Find<QProgressBar>("Progress")->value(), 1);
  });
  Click("Run");
  EXPECT_TRUE(checked);
  EXPECT_TRUE(IsIdle());
  EXPECT_TRUE(m_errors.empty());
}

TEST_F(MainWindowTest, DoubleClickOnStopEndsAfterTheParticleInFlight) {
  // The default run has 100 particles; the stop comes during the first.
  DuringRun([&] {
    Click("Run");
    EXPECT_TRUE(m_form->RunInProgress());
    EXPECT_FALSE(m_form->RunFlag());
    Click("Run");
    EXPECT_TRUE(m_form->RunInProgress());
    EXPECT_FALSE(m_form->RunFlag());
    EXPECT_EQ(Find<QAbstractButton>("Run")->text(), "Stop");
  });
  Click("Run");
  EXPECT_TRUE(IsIdle());
  EXPECT_EQ(ZoneCount(), 1);
  EXPECT_FALSE(Lines("Output.plt").empty());

  // One click starts the next run, which traces all its particles.
  SetText("NumParticle", "2");
  Click("Run");
  EXPECT_TRUE(IsIdle());
  EXPECT_EQ(ZoneCount(), 2);
  EXPECT_TRUE(m_errors.empty());
}

TEST_F(MainWindowTest, LinksSetAllFiveSwitches) {
  const char* const switches[] = {"Drag", "Brownian", "Gravity", "Saffman", "VirtualMass"};
  Click("CheckAll");
  for (const char* name : switches) EXPECT_TRUE(Find<QAbstractButton>(name)->isChecked()) << name;
  Click("UncheckAll");
  for (const char* name : switches) EXPECT_FALSE(Find<QAbstractButton>(name)->isChecked()) << name;
}

TEST_F(MainWindowTest, SelectNoneDuringARunActsFromTheNextStep) {
  SetText("NumParticle", "1");
  DuringRun([&] { Click("UncheckAll"); });
  Click("Run");
  ASSERT_TRUE(m_errors.empty());
  ASSERT_FALSE(Find<QAbstractButton>("Drag")->isChecked());

  // The first step ran with drag and gravity on; from the second no force acts, so the
  // particle keeps the velocity it had and every later step moves it by the same amount.
  std::vector<double> x;
  for (const std::string& line : Lines("Output.plt")) {
    std::istringstream fields(line);
    double xi = 0, yi = 0;
    fields >> xi >> yi;
    x.push_back(xi);
  }
  ASSERT_GE(x.size(), 4u);
  const double firstMove = x[1] - x[0];
  EXPECT_GT(firstMove, 0);
  for (std::size_t i = 2; i < x.size(); ++i)
    ASSERT_NEAR(x[i] - x[i - 1], firstMove, firstMove * 1e-6) << "step " << i;
}

struct ErrorCase {
  const char* field;
  const char* text;
  const char* message;
};

class RunErrorTest : public MainWindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RunErrorTest, EndsTheRunIdleThenShowsTheErrorOnce) {
  const ErrorCase& c = GetParam();
  SetText(c.field, c.text);
  bool idleWhenShown = false;
  SetErrorDisplay([&](const QString& caption, const QString& text) {
    idleWhenShown = IsIdle();
    m_errors.push_back({caption, text});
  });
  Click("Run");
  ASSERT_EQ(m_errors.size(), 1u);
  EXPECT_EQ(m_errors[0].text, c.message);
  EXPECT_EQ(m_errors[0].caption, ApplicationTitle());
  EXPECT_TRUE(idleWhenShown);
  EXPECT_TRUE(IsIdle());

  // Corrected, one click runs.
  SetText("Velocity", "0.5");
  SetText("NumParticle", "1");
  Click("Run");
  EXPECT_EQ(m_errors.size(), 1u);
  EXPECT_EQ(ZoneCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RunErrorTest,
    ::testing::Values(
        ErrorCase{"Velocity", "abc", "'abc' is not a valid floating point value."},
        ErrorCase{"NumParticle", "-1", "TProgressBar property out of range."},
        ErrorCase{"NumParticle", "1.5", "'1.5' is not a valid integer value."}));

TEST_F(MainWindowTest, CommaSeparatorRejectsPointsAndTakesCommas) {
  m_form->SetDecimalSeparator(',');
  Click("Run");
  ASSERT_EQ(m_errors.size(), 1u);
  EXPECT_EQ(m_errors[0].text, "'1.0' is not a valid floating point value.");
  // The number of particles had been converted and given to the progress bar.
  EXPECT_EQ(Find<QProgressBar>("Progress")->maximum(), 100);
  EXPECT_TRUE(IsIdle());

  SetText("InitPosition", "0,5");
  SetText("Velocity", "0,5");
  SetText("DiameterEdit", "1,0");
  SetText("NumParticle", "1");
  QString setUpMinY;
  DuringRun([&] { setUpMinY = Find<QLabel>("MinY")->text(); });
  Click("Run");
  EXPECT_EQ(m_errors.size(), 1u);
  EXPECT_EQ(setUpMinY, "0,0049999");
  EXPECT_EQ(ZoneCount(), 1);
}

// The force model converts fields at every time step; the window keeps their numbers
// while Details is locked, but a text or separator changed during the run (which only a
// program can do) must be converted again at the very next step.
TEST_F(MainWindowTest, FieldChangedDuringARunIsConvertedAtTheNextStep) {
  const struct {
    const char* name;
    std::function<void()> change;
    std::function<void()> undo;
    const char* message;
  } cases[] = {
      {"text", [&] { SetText("DiameterEdit", "abc"); }, [&] { SetText("DiameterEdit", "1.0"); },
       "'abc' is not a valid floating point value."},
      {"separator", [&] { m_form->SetDecimalSeparator(','); },
       [&] { m_form->SetDecimalSeparator('.'); }, "'1.0' is not a valid floating point value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_errors.clear();
    DuringRun(c.change);  // after the first step
    Click("Run");
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0].text, c.message);
    EXPECT_EQ(Lines("Output.plt").size(), 1u);  // the second step failed
    EXPECT_TRUE(IsIdle());
    c.undo();
  }
}

TEST_F(MainWindowTest, ViewsShowTheRunOnScreen) {
  const QRgb cream = qRgb(255, 251, 240);
  const QRgb white = qRgb(255, 255, 255);
  const QRgb navy = qRgb(0, 0, 128);
  const QRgb black = qRgb(0, 0, 0);
  QWidget* image3 = Find("Image3");
  // No picture before the first run: the window's background shows.
  EXPECT_EQ(image3->grab().toImage().pixel(300, 192), cream);

  // Drag only: the particles move along x at the release height.
  OnlyForces({"Drag"});
  SetText("NumParticle", "3");
  QImage during;
  QString minY, maxY;
  DuringRun([&] {
    during = image3->grab().toImage();
    minY = Find<QLabel>("MinY")->text();
    maxY = Find<QLabel>("MaxY")->text();
  });
  Click("Run");
  ASSERT_TRUE(m_errors.empty());
  ASSERT_EQ(during.size(), QSize(649, 385));
  EXPECT_EQ(during.pixel(0, 192), black);  // the release point
  EXPECT_EQ(during.pixel(648, 100), navy);  // the frame drawn at the start of the run
  EXPECT_EQ(minY, "0.0049999");
  EXPECT_EQ(maxY, "0.0050001");

  // After the run the main view is refitted and framed one pixel further in.
  const QImage after = image3->grab().toImage();
  EXPECT_EQ(after.pixel(0, 100), navy);
  EXPECT_EQ(after.pixel(647, 100), navy);
  EXPECT_EQ(after.pixel(648, 100), white);
  EXPECT_EQ(after.pixel(300, 383), navy);
  EXPECT_EQ(after.pixel(300, 384), white);
  EXPECT_EQ(after.pixel(300, 192), black);  // every trace along the middle row
  EXPECT_EQ(Find<QLabel>("MinY")->text(), "0.004999995");
  EXPECT_EQ(Find<QLabel>("MaxY")->text(), "0.005000005");
  // Both captions fit their text.
  EXPECT_GE(Find("MinY")->width(), Find("MinY")->fontMetrics().horizontalAdvance("0.004999995"));
}

// What the window last painted of a control, as the screen holds it (not a fresh
// rendering, which would show the control's present state whether or not it was repainted).
QImage OnScreen(const QWidget* form, const QWidget* control) {
  QCoreApplication::processEvents();  // the repaints the run scheduled last
  const QRect area(control->mapTo(form, QPoint(0, 0)), control->size());
  return form->screen()
      ->grabWindow(form->winId(), area.x(), area.y(), area.width(), area.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The views repaint only what was drawn since their last refresh: the screen must still
// show every pixel of the pictures, traces and frames, after each run.
TEST_F(MainWindowTest, ScreenShowsEveryPixelOfTheViews) {
  SetText("NumParticle", "3");
  SetText("DiameterEdit", "0.05");  // Brownian motion wide enough to leave every band
  for (int run = 1; run <= 2; ++run) {  // the second run clears what the first drew
    SCOPED_TRACE(run);
    Click("Run");
    ASSERT_TRUE(m_errors.empty());
    const std::pair<const char*, View> views[] = {
        {"Image1", View::Image1}, {"Image2", View::Image2}, {"Image3", View::Image3}};
    for (const auto& [name, view] : views) {
      const Picture& picture = m_form->Views().PictureOf(view);
      const QImage expected(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(),
                            picture.Height(), picture.Width() * 4, QImage::Format_RGB32);
      EXPECT_EQ(OnScreen(m_form.get(), Find(name)), expected) << name;
    }
  }
}

// At each release the run sets the bar's position and the percentage; the bar on screen
// must follow every position: filled width = width × position / maximum, within a pixel.
TEST_F(MainWindowTest, ProgressBarOnScreenShowsEveryPosition) {
  auto* bar = Find<QProgressBar>("Progress");
  const QColor highlight = bar->palette().color(QPalette::Highlight);
  ASSERT_GT(highlight.blue() - highlight.red(), 64);  // the fill is told apart by its blue
  m_form->SetProgressVisible(true);
  for (int maximum : {100, 7, 1000}) {
    m_form->SetProgressMax(maximum);
    for (int position = 1; position <= maximum; ++position) {
      m_form->SetProgressPosition(position);
      const QImage shown = OnScreen(m_form.get(), bar);
      int filled = 0;
      for (int x = 0; x < shown.width(); ++x) {
        const QColor pixel = shown.pixelColor(x, shown.height() / 2);
        filled += pixel.blue() - pixel.red() > 32;
      }
      ASSERT_NEAR(filled, double(bar->width()) * position / maximum, 1.0)
          << position << " of " << maximum;
    }
  }
}

TEST_F(MainWindowTest, CloseDuringARunWaitsForItsEnd) {
  SetText("NumParticle", "2");
  DuringRun([&] {
    EXPECT_FALSE(m_form->close());
    EXPECT_FALSE(m_form->close());
    EXPECT_TRUE(m_form->isVisible());
  });
  Click("Run");
  EXPECT_FALSE(m_form->isVisible());
  EXPECT_EQ(ZoneCount(), 2);  // the run went on to its end
}

}  // namespace
}  // namespace velmora::testing
