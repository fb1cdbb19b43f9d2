// A main window on the offscreen platform, with the error box replaced by a recorder and
// helpers to reach controls by object name and to act inside a run.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/ErrorDisplay.h"
#include "ui/Main.h"

namespace velmora::testing {

struct ShownError {
  QString caption;
  QString text;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousDisplay = SetErrorDisplay([this](const QString& caption, const QString& text) {
      m_errors.push_back({caption, text});
    });
    m_form = std::make_unique<TForm1>('.');
    m_form->show();
  }

  void TearDown() override {
    m_form.reset();
    SetErrorDisplay(m_previousDisplay);
  }

  template <class Control = QWidget>
  Control* Find(const char* name) const {
    auto* control = m_form->findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  void SetText(const char* field, const char* text) {
    Find<QLineEdit>(field)->setText(QString::fromUtf8(text));
  }

  // A left click in the middle of a control, as the user would give it.
  void Click(const char* name) { QTest::mouseClick(Find(name), Qt::LeftButton); }

  // Runs action inside the next event processing, which a run does after its first step.
  void DuringRun(std::function<void()> action) {
    QTimer::singleShot(0, m_form.get(), std::move(action));
  }

  // Only the switches named stay checked.
  void OnlyForces(std::initializer_list<const char*> names) {
    Click("UncheckAll");
    for (const char* name : names) Find<QAbstractButton>(name)->setChecked(true);
  }

  bool IsIdle() const {
    return !m_form->RunInProgress() && Find<QAbstractButton>("Run")->text() == "Run" &&
           Find("Details")->isEnabled() && !Find("Progress")->isVisible() &&
           !Find("Percent")->isVisible();
  }

  static std::vector<std::string> Lines(const char* file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  static int ZoneCount() {
    int zones = 0;
    for (const std::string& line : Lines("Outplot.plt")) zones += line == "Zone";
    return zones;
  }

  std::unique_ptr<TForm1> m_form;
  std::vector<ShownError> m_errors;

 private:
  ErrorDisplay m_previousDisplay;
};

}  // namespace velmora::testing
