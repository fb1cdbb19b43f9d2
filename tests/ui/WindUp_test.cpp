// Input that queues up while a run winds up: reading Output.plt back handles no events, so
// clicks and keys given then reach the window only after the run has returned.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleHints>

#include "GuiFixture.h"
#include "support/FileBytes.h"

namespace velmora::testing {
namespace {

// Calls action once, when the watched control is hidden. The wind-up hides the progress
// display after the read-back and handles no events before the run returns, so whatever
// action posts waits in the queue as a user's input would.
class OnHide : public QObject {
 public:
  OnHide(QObject* watched, std::function<void()> action) : m_action(std::move(action)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide && m_action) std::exchange(m_action, {})();
    return false;
  }

 private:
  std::function<void()> m_action;
};

void QueueClick(QWidget* control) {
  const QPointF centre = QRectF(control->rect()).center();
  const QPointF global = control->mapToGlobal(centre);
  QCoreApplication::postEvent(control, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                       Qt::LeftButton, Qt::LeftButton, {}));
  QCoreApplication::postEvent(control, new QMouseEvent(QEvent::MouseButtonRelease, centre,
                                                       global, Qt::LeftButton, {}, {}));
}

void QueueKey(QWidget* control, Qt::Key key) {
  QCoreApplication::postEvent(control, new QKeyEvent(QEvent::KeyPress, key, {}, " "));
  QCoreApplication::postEvent(control, new QKeyEvent(QEvent::KeyRelease, key, {}, " "));
}

struct QueuedCase {
  const char* name;
  bool stopFirst;  // Stop clicked during the first particle; otherwise the run ends by itself
  void (*queue)(QWidget& form);
  bool saffmanAfter;
  bool openAfter;
};

void PrintTo(const QueuedCase& c, std::ostream* os) { *os << c.name; }

QWidget* Child(QWidget& form, const char* name) {
  return form.findChild<QWidget*>(QString::fromLatin1(name));
}

const QueuedCase kQueuedCases[] = {
    {"SecondStopClick", true, [](QWidget& form) { QueueClick(Child(form, "Run")); }, false, true},
    {"DoubleClickAfterStop", true,
     [](QWidget& form) {
       QueueClick(Child(form, "Run"));
       QueueClick(Child(form, "Run"));
     },
     false, true},
    {"SpaceOnStop", true, [](QWidget& form) { QueueKey(Child(form, "Run"), Qt::Key_Space); },
     false, true},
    {"ClickAtTheNaturalEnd", false, [](QWidget& form) { QueueClick(Child(form, "Run")); }, false,
     true},
    // Only Run/Stop activations are dropped.
    {"SwitchClickActs", true,
     [](QWidget& form) {
       QueueClick(Child(form, "Run"));
       QueueClick(Child(form, "Saffman"));
     },
     true, true},
    {"CloseRequestActs", true,
     [](QWidget& form) {
       QueueClick(Child(form, "Run"));
       QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
     },
     false, false},
};

class WindUpInputTest : public MainWindowTest,
                        public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(WindUpInputTest, RunStopActivationsChangeNothing) {
  const QueuedCase& c = GetParam();
  // Two particles: a run that starts anew writes a second "Zone" line.
  SetText("NumParticle", c.stopFirst ? "2" : "1");
  if (c.stopFirst) DuringRun([&] { Click("Run"); });
  std::string output, outplot;
  OnHide windUp(Find("Progress"), [&] {
    output = ReadBytes("Output.plt");
    outplot = ReadBytes("Outplot.plt");
    c.queue(*m_form);
  });
  Click("Run");
  // Whatever is still queued is handled here, as the event loop would after the click.
  QCoreApplication::processEvents();

  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(ReadBytes("Output.plt") == output) << "Output.plt was replaced";
  EXPECT_TRUE(ReadBytes("Outplot.plt") == outplot) << "Outplot.plt was replaced";
  EXPECT_EQ(ZoneCount(), 1);
  EXPECT_TRUE(IsIdle());
  EXPECT_TRUE(m_errors.empty());
  EXPECT_EQ(Find<QAbstractButton>("Saffman")->isChecked(), c.saffmanAfter);
  EXPECT_EQ(m_form->isVisible(), c.openAfter);

  // The queue is empty: the next click starts a run.
  if (c.openAfter) {
    Click("Run");
    EXPECT_FALSE(ReadBytes("Output.plt") == output);
    EXPECT_EQ(ZoneCount(), c.stopFirst ? 2 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Queued, WindUpInputTest, ::testing::ValuesIn(kQueuedCases),
                         [](const auto& info) { return std::string(info.param.name); });


// Gestures on Run/Stop that span the end of the wind-up, as the user's input reaches the
// button. Logged under Xvfb with Qt 6.4's xcb platform (xdotool, press 60 ms release 80 ms
// press 70 ms release): a double click arrives as MouseButtonPress, MouseButtonRelease,
// MouseButtonDblClick (with no press before it), MouseButtonRelease; a held Space as one
// KeyPress, pairs of auto-repeated KeyRelease and KeyPress, and a last KeyRelease.
enum class Input { Press, Release, DoubleClick, Move, Key, KeyRepeat, KeyUp };

struct Step {
  Input input;
  Qt::Key key = Qt::Key_Space;
  quint64 time = 0;  // the event's timestamp in ms; 0, as synthesised events carry, is none
};

// A step at a time, as the window system stamps its events.
Step At(quint64 time, Input input, Qt::Key key = Qt::Key_Space) { return {input, key, time}; }

QEvent* MakeEvent(QWidget* button, const Step& step) {
  const QPointF centre = QRectF(button->rect()).center();
  const QPointF global = button->mapToGlobal(centre);
  const auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
    return new QMouseEvent(type, centre, global, button, held, Qt::NoModifier);
  };
  const Qt::KeyboardModifiers modifiers =
      step.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  const QString text = step.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
  const auto key = [&](QEvent::Type type, bool repeat) {
    return new QKeyEvent(type, step.key, modifiers, text, repeat);
  };
  QInputEvent* event = nullptr;
  switch (step.input) {
    case Input::Press:
      event = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
      break;
    case Input::Release: event = mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {}); break;
    case Input::DoubleClick:
      event = mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
      break;
    case Input::Move: event = mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton); break;
    case Input::Key: event = key(QEvent::KeyPress, false); break;
    case Input::KeyRepeat: event = key(QEvent::KeyPress, true); break;
    case Input::KeyUp: event = key(QEvent::KeyRelease, false); break;
  }
  if (event) event->setTimestamp(step.time);
  return event;
}

// Auto-repeat comes as a release and a press, both marked as repeated.
std::vector<std::unique_ptr<QEvent>> MakeEvents(QWidget* button, const std::vector<Step>& steps) {
  std::vector<std::unique_ptr<QEvent>> events;
  for (const Step& step : steps) {
    if (step.input == Input::KeyRepeat) {
      const QString text = step.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
      auto* release = new QKeyEvent(QEvent::KeyRelease, step.key,
                                    step.key == Qt::Key_Enter ? Qt::KeypadModifier
                                                              : Qt::NoModifier,
                                    text, true);
      release->setTimestamp(step.time);
      events.emplace_back(release);
    }
    events.emplace_back(MakeEvent(button, step));
  }
  return events;
}

void Send(QWidget* button, const std::vector<Step>& steps) {
  for (auto& event : MakeEvents(button, steps)) QCoreApplication::sendEvent(button, event.get());
}

void Post(QWidget* button, const std::vector<Step>& steps) {
  for (auto& event : MakeEvents(button, steps))
    QCoreApplication::postEvent(button, event.release());
}

const std::vector<Step> kClick = {{Input::Press}, {Input::Release}};

struct GestureCase {
  const char* name;
  std::vector<Step> duringRun;     // handled at the run's first event processing
  std::vector<Step> duringWindUp;  // queued while the files are read back
  std::vector<Step> after;         // given once the run has returned
  int zones;                       // of the one run the gesture may stop, of 2 particles
  std::vector<Step> start = kClick;  // the click that starts that run
};

void PrintTo(const GestureCase& c, std::ostream* os) { *os << c.name; }

const Step kSpaceRepeats[] = {{Input::KeyRepeat}, {Input::KeyRepeat}, {Input::KeyRepeat}};

// The rest of a key held past the run's end, one of its repeats delivered as a plain
// release and a plain press of one timestamp (Qt 6.4's xcb does so now and then), another
// marked as a repeat.
std::vector<Step> HeldOn(Qt::Key key) {
  return {At(2500, Input::KeyUp, key), At(2500, Input::Key, key), At(2533, Input::KeyRepeat, key),
          At(2566, Input::KeyUp, key), At(2566, Input::Key, key), At(2600, Input::KeyUp, key)};
}

// A click pressed at time and released 60 ms later; the tables press 140 ms apart, as a
// person does, well within the desktop's double-click interval (400 ms unless set).
std::vector<Step> ClickAt(quint64 time) {
  return {At(time, Input::Press), At(time + 60, Input::Release)};
}
std::vector<Step> DoubleClickAt(quint64 time) {
  return {At(time, Input::DoubleClick), At(time + 60, Input::Release)};
}
std::vector<Step> Joined(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> steps;
  for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

const GestureCase kGestureCases[] = {
    // Stop, then a press during the wind-up released after it, moved over the button first.
    {"PressInWindUpReleasedAfter", kClick, {{Input::Press}}, {{Input::Move}, {Input::Release}}, 1},
    // A press during the run, held to its natural end.
    {"PressInRunReleasedAfter", {{Input::Press}}, {}, {{Input::Move}, {Input::Release}}, 2},
    // The first click of a double click stops the run; its second press comes after the
    // wind-up of the short stopped run, or inside it.
    {"DoubleClickSecondPressAfterWindUp", kClick, {},
     {{Input::DoubleClick}, {Input::Release}}, 1},
    {"DoubleClickSecondPressInWindUp", kClick, {{Input::DoubleClick}}, {{Input::Release}}, 1},
    {"SpacePressedInWindUpHeld", kClick, {{Input::Key}},
     {kSpaceRepeats[0], kSpaceRepeats[1], kSpaceRepeats[2], {Input::KeyUp}}, 1},
    {"SpacePressedInRunHeld", {{Input::Key}}, {{Input::KeyRepeat}},
     {kSpaceRepeats[0], kSpaceRepeats[1], {Input::KeyUp}}, 2},
    // Return and Enter act on their press: a Stop during the run, nothing after it.
    {"ReturnHeldFromTheRun", {{Input::Key, Qt::Key_Return}}, {{Input::KeyRepeat, Qt::Key_Return}},
     {{Input::KeyRepeat, Qt::Key_Return}, {Input::KeyUp, Qt::Key_Return}}, 1},
    {"EnterPressedInWindUpHeld", kClick, {{Input::Key, Qt::Key_Enter}},
     {{Input::KeyRepeat, Qt::Key_Enter}, {Input::KeyUp, Qt::Key_Enter}}, 1},
    // Held on Stop, with repeats that come as a plain release and press of one timestamp.
    // Space pressed in the run stops it on its release only, so that run ends by itself.
    {"SpaceHeldFromTheRunRepeatsUnmarked", {At(2000, Input::Key)}, {{Input::KeyRepeat}},
     HeldOn(Qt::Key_Space), 2},
    {"ReturnHeldFromTheRunRepeatsUnmarked", {At(2000, Input::Key, Qt::Key_Return)},
     {{Input::KeyRepeat, Qt::Key_Return}}, HeldOn(Qt::Key_Return), 1},
    {"EnterHeldFromTheRunRepeatsUnmarked", {At(2000, Input::Key, Qt::Key_Enter)},
     {{Input::KeyRepeat, Qt::Key_Enter}}, HeldOn(Qt::Key_Enter), 1},
    {"SpacePressedInWindUpRepeatsUnmarked", kClick, {At(2000, Input::Key)},
     HeldOn(Qt::Key_Space), 1},
    {"ReturnPressedInWindUpRepeatsUnmarked", kClick, {At(2000, Input::Key, Qt::Key_Return)},
     HeldOn(Qt::Key_Return), 1},
    {"EnterPressedInWindUpRepeatsUnmarked", kClick, {At(2000, Input::Key, Qt::Key_Enter)},
     HeldOn(Qt::Key_Enter), 1},
    // Qt pairs clicks: after a double click the next press is a plain one. A chain of
    // presses, each within the double-click interval of the one before, is one gesture.
    {"TripleClickOnStop", ClickAt(1000), {}, Joined({DoubleClickAt(1140), ClickAt(1280)}), 1},
    {"QuadrupleClickOnStop", ClickAt(1000), {},
     Joined({DoubleClickAt(1140), ClickAt(1280), DoubleClickAt(1420)}), 1},
    {"TripleClickOnStopThirdPressInWindUp", ClickAt(1000), {At(1140, Input::DoubleClick)},
     Joined({{At(1200, Input::Release)}, ClickAt(1280)}), 1},
    // Begun on Run: the first click starts the run, the second stops it, the third is
    // part of a chain that met Stop.
    {"TripleClickOnRun", DoubleClickAt(1140), {}, ClickAt(1280), 1, ClickAt(1000)},
};

class RunGestureTest : public MainWindowTest,
                       public ::testing::WithParamInterface<GestureCase> {};

TEST_P(RunGestureTest, BegunDuringTheRunStartsNothing) {
  const GestureCase& c = GetParam();
  auto* run = Find<QPushButton>("Run");
  SetText("NumParticle", "2");
  if (!c.duringRun.empty()) DuringRun([&] { Send(run, c.duringRun); });
  std::string output, outplot;
  OnHide windUp(Find("Progress"), [&] {
    output = ReadBytes("Output.plt");
    outplot = ReadBytes("Outplot.plt");
    Post(run, c.duringWindUp);
  });
  Send(run, c.start);
  ASSERT_FALSE(output.empty());
  EXPECT_TRUE(IsIdle());
  EXPECT_FALSE(run->isDown()) << "the button stays pressed after the run";
  Send(run, c.after);
  QCoreApplication::processEvents();

  EXPECT_TRUE(ReadBytes("Output.plt") == output) << "Output.plt was replaced";
  EXPECT_TRUE(ReadBytes("Outplot.plt") == outplot) << "Outplot.plt was replaced";
  EXPECT_EQ(ZoneCount(), c.zones);
  EXPECT_TRUE(IsIdle());
  EXPECT_FALSE(run->isDown());
  EXPECT_TRUE(m_errors.empty());

  // The gesture is over: the next click starts a run.
  SetText("NumParticle", "3");
  Send(run, kClick);
  EXPECT_EQ(ZoneCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Spanning, RunGestureTest, ::testing::ValuesIn(kGestureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// When idle, a double click follows the state table: its first click starts the run and its
// second, given during that run, stops it; the second click starts nothing afterwards.
TEST_F(MainWindowTest, DoubleClickOnRunStartsThenStops) {
  auto* run = Find<QPushButton>("Run");
  SetText("NumParticle", "3");
  DuringRun([&] { Send(run, {{Input::DoubleClick}, {Input::Release}}); });
  Send(run, kClick);
  EXPECT_EQ(ZoneCount(), 1);
  EXPECT_TRUE(IsIdle());
  EXPECT_FALSE(run->isDown());
}

// A press that comes the double-click interval or more after the one before begins a
// chain of its own and starts a run; one a millisecond earlier continues the chain that
// met Stop and starts nothing.
TEST_F(MainWindowTest, ClickAfterTheDoubleClickIntervalStartsARun) {
  const quint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  ASSERT_GT(interval, 140u);
  auto* run = Find<QPushButton>("Run");
  SetText("NumParticle", "2");
  DuringRun([&] { Send(run, ClickAt(1000)); });
  Send(run, kClick);
  ASSERT_EQ(ZoneCount(), 1);
  const std::string stopped = ReadBytes("Output.plt");
  const quint64 late = 1140 + interval - 1;
  Send(run, Joined({DoubleClickAt(1140), ClickAt(late)}));
  EXPECT_TRUE(ReadBytes("Output.plt") == stopped) << "a press within the interval started a run";
  Send(run, ClickAt(late + interval));
  EXPECT_EQ(ZoneCount(), 2) << "the press after the interval started no run";
  EXPECT_TRUE(IsIdle());
}

// A chain that never met Stop keeps Qt's pairing: a run of one particle is over before
// the double click's second press, which starts nothing, and the third click starts a run.
TEST_F(MainWindowTest, TripleClickOnRunAfterItsRunEndedStartsASecondRun) {
  auto* run = Find<QPushButton>("Run");
  SetText("NumParticle", "1");
  Send(run, ClickAt(1000));
  ASSERT_EQ(ZoneCount(), 1);
  QFile::remove("Outplot.plt");
  Send(run, DoubleClickAt(1140));
  EXPECT_FALSE(QFile::exists("Outplot.plt")) << "the double click's second press started a run";
  Send(run, ClickAt(1280));
  EXPECT_EQ(ZoneCount(), 1) << "the third click started no run";
}

// A key pressed on Run and held is one press: the run it starts goes to its end, however
// the repeats come, and the rest of the hold starts nothing. Space acts on its first
// release, Return and Enter on their press.
struct HeldOnRunCase {
  const char* name;
  std::vector<Step> start;      // the press, held, up to the step that starts the run
  std::vector<Step> duringRun;  // the hold goes on during the run
  std::vector<Step> after;      // and after it
};

void PrintTo(const HeldOnRunCase& c, std::ostream* os) { *os << c.name; }

const HeldOnRunCase kHeldOnRunCases[] = {
    {"Space", {At(2000, Input::Key), At(2400, Input::KeyUp)},
     {At(2400, Input::Key), At(2433, Input::KeyRepeat)}, HeldOn(Qt::Key_Space)},
    {"Return", {At(2000, Input::Key, Qt::Key_Return)},
     {At(2400, Input::KeyUp, Qt::Key_Return), At(2400, Input::Key, Qt::Key_Return),
      At(2433, Input::KeyRepeat, Qt::Key_Return)},
     HeldOn(Qt::Key_Return)},
    {"Enter", {At(2000, Input::Key, Qt::Key_Enter)},
     {At(2400, Input::KeyUp, Qt::Key_Enter), At(2400, Input::Key, Qt::Key_Enter),
      At(2433, Input::KeyRepeat, Qt::Key_Enter)},
     HeldOn(Qt::Key_Enter)},
};

class HeldOnRunTest : public MainWindowTest,
                      public ::testing::WithParamInterface<HeldOnRunCase> {};

TEST_P(HeldOnRunTest, StartsOneRunThatGoesToItsEnd) {
  const HeldOnRunCase& c = GetParam();
  auto* run = Find<QPushButton>("Run");
  SetText("NumParticle", "2");
  DuringRun([&] { Send(run, c.duringRun); });
  Send(run, c.start);
  EXPECT_EQ(ZoneCount(), 2) << "the hold stopped its own run";
  QFile::remove("Outplot.plt");
  Send(run, c.after);
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFile::exists("Outplot.plt")) << "the rest of the hold started a run";
  EXPECT_TRUE(IsIdle());
  EXPECT_FALSE(run->isDown());
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldOnRunTest, ::testing::ValuesIn(kHeldOnRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Events without a timestamp (0) cannot be told apart from a quick second press: a
// release and a press of the key both without one are two presses, and each starts a run.
TEST_F(MainWindowTest, KeyPressesWithoutATimestampEachStartARun) {
  auto* run = Find<QPushButton>("Run");
  SetText("NumParticle", "1");
  for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    Send(run, {{Input::Key, key}, {Input::KeyUp, key}});
    ASSERT_EQ(ZoneCount(), 1);
    QFile::remove("Outplot.plt");
    Send(run, {{Input::Key, key}, {Input::KeyUp, key}});
    EXPECT_EQ(ZoneCount(), 1) << "the second press started no run";
  }
}

// Return and keypad Enter press the focused Run button on their press, once.
TEST_F(MainWindowTest, ReturnAndEnterPressRunOnTheirPress) {
  auto* run = Find<QPushButton>("Run");
  EXPECT_FALSE(run->isDefault());
  EXPECT_FALSE(run->autoDefault());
  SetText("NumParticle", "1");
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key);
    QFile::remove("Outplot.plt");
    Send(run, {{Input::KeyRepeat, key}});
    EXPECT_FALSE(QFile::exists("Outplot.plt")) << "an auto-repeated key started a run";
    Send(run, {{Input::Key, key}});
    EXPECT_EQ(ZoneCount(), 1) << "the press started no run";
    Send(run, {{Input::KeyRepeat, key}, {Input::KeyUp, key}});
    EXPECT_EQ(ZoneCount(), 1);
    EXPECT_TRUE(IsIdle());
  }
  // Stop on the press, during a run of two particles.
  SetText("NumParticle", "2");
  DuringRun([&] { Send(run, {{Input::Key, Qt::Key_Return}}); });
  Send(run, {{Input::Key, Qt::Key_Return}});
  EXPECT_EQ(ZoneCount(), 1);
  Send(run, {{Input::KeyUp, Qt::Key_Return}});
  EXPECT_TRUE(IsIdle());
}

}  // namespace
}  // namespace velmora::testing
