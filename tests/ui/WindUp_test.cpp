// Input that queues up while a run winds up: reading Output.plt back handles no events, so
// clicks and keys given then reach the window only after the run has returned.
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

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

}  // namespace
}  // namespace velmora::testing
