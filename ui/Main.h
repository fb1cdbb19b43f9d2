// The main window: the run's fields and force switches, the Run/Stop and About buttons,
// the progress display and the three plot views. It builds the controls, forwards their
// events and lends them to the run (RunHost) and to the plot views (ViewHost); the physics
// and the drawing live in model/ and output/.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <QElapsedTimer>
#include <QWidget>

#include "model/RandomGenerator.h"
#include "model/RunHost.h"
#include "output/PlotViews.h"
#include "text/DecimalSeparator.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velmora {

class LinkLabel;
class PictureControl;
class TForm2;

class TForm1 : public QWidget, public RunHost, public ViewHost {
  Q_OBJECT

 public:
  // decimalSeparator: the user's, as read at start-up.
  explicit TForm1(char decimalSeparator = UserDecimalSeparator(), QWidget* parent = nullptr);
  ~TForm1() override;

  // The about box that AboutClick shows; it lives as long as this window.
  void SetAboutBox(TForm2* aboutBox) { m_aboutBox = aboutBox; }
  void SetDecimalSeparator(char separator) { m_separator = separator; }
  bool RunInProgress() const { return m_runInProgress; }
  const PlotViews& Views() const { return *m_views; }
  // The generator of this window's runs: the clock at every evaluation unless a test makes
  // the runs reproducible.
  void SetRandomGenerator(const RandomGenerator& random) { m_random = random; }

  // Event handlers.
  void RunClick();
  void CheckAllClick();
  void UncheckAllClick();
  void AboutClick();

  // The run and the physics, reading their inputs from this window's controls.
  void Execute();
  void CalculateForces(double x, double y, double xPrev, double yPrev, double u, double v,
                       double uPrev, double vPrev, double dt, double& aX, double& aY);
  double Cc(double d);
  double Uf(double x, double y);
  double Vf(double x, double y);

  // RunHost
  long double RealField(Field field) override;
  std::int32_t IntegerField(Field field) override;
  bool ForceChecked(Force force) override;
  bool RunFlag() override { return m_runFlag; }
  void SetRunCaption(const std::string& caption) override;
  void SetDetailsEnabled(bool enabled) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressPosition(int position) override;
  void SetPercentText(const std::string& text) override;
  void ProcessEvents() override;

  // ViewHost
  int ViewWidth(View view) override;
  int ViewHeight(View view) override;
  void SetMinYCaption(const std::string& text) override;
  void SetMaxYCaption(const std::string& text) override;
  char DecimalSeparator() override { return m_separator; }

 protected:
  void DoSetProgressMax(int maximum) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What a Run/Stop press belongs to: a gesture begun during a run or its wind-up, or the
  // second click of a double click, is spent. It may stop the run but starts none.
  enum class RunGesture { None, SpentMouse, SpentKey };

  bool FilterRunButton(QEvent* event);
  // Records a Run/Stop press at time and tells whether it belongs to a click chain that met
  // Stop.
  bool ContinuesChainOnStop(quint64 time);
  static bool ActOnEnterKeys(QAbstractButton* button, QEvent* event);
  void CreateControls();
  void SetForces(bool checked);
  void ShowIdle();
  void RefreshViews();
  // Pending events, at most once per kEventIntervalNs during a run.
  void HandlePendingEvents();
  QLineEdit* FieldControl(Field field) const;
  PictureControl* ViewControl(View view) const;

  // A real field's number as last converted. The force model converts three fields at
  // every time step, and the text cannot change while Details is locked; a change of the
  // text (textChanged) or of the separator makes it stale.
  struct ConvertedField {
    bool valid = false;
    char separator = 0;
    long double value = 0;
  };

  char m_separator;
  ConvertedField m_converted[kFieldCount];  // by Field
  bool m_runFlag = false;
  bool m_runInProgress = false;
  bool m_closeRequested = false;
  RunGesture m_runGesture = RunGesture::None;
  int m_spentKey = 0;  // the key of a SpentKey gesture
  // A chain of Run/Stop presses, each within the double-click interval of the one before,
  // is one gesture. Times are the events' timestamps in ms; 0 is none known.
  quint64 m_lastPressTime = 0;
  bool m_chainOnStop = false;  // a press of the chain came during a run
  // The last button key event on Run/Stop if it was a plain release, 0 otherwise: a plain
  // press of that key with its timestamp is an auto-repeat.
  int m_releasedKey = 0;
  quint64 m_releaseTime = 0;
  bool m_steppedSinceRelease = false;  // a time step since the last particle's release
  bool m_outerSizeFitted = false;
  QSize m_outerSize;  // the designed outer size, scaled to the screen
  TForm2* m_aboutBox = nullptr;
  std::unique_ptr<PlotViews> m_views;
  RandomGenerator m_random;

  // Event processing and screen refresh during a run, timed on one monotonic clock.
  QElapsedTimer m_clock;
  qint64 m_lastEventsNs = 0;
  int m_stepsToClockRead = 0;  // time steps until ProcessEvents reads the clock again
  qint64 m_lastRefreshNs = 0;

  QLabel* m_percent = nullptr;
  PictureControl* m_image1 = nullptr;
  PictureControl* m_image2 = nullptr;
  QGroupBox* m_activeForces = nullptr;
  LinkLabel* m_checkAll = nullptr;
  LinkLabel* m_uncheckAll = nullptr;
  // By Force; none for a force the window does not take.
  std::array<QCheckBox*, kForceCount> m_switches{};
  QPushButton* m_run = nullptr;
  QGroupBox* m_details = nullptr;
  std::array<QLineEdit*, kFieldCount> m_fields{};  // by Field
  QGroupBox* m_groupBox2 = nullptr;
  PictureControl* m_image3 = nullptr;
  QLabel* m_minY = nullptr;
  QLabel* m_maxY = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_about = nullptr;
};

}  // namespace velmora
