// The window, created as the program creates it, takes the decimal separator of the user's
// settings by the runner's rule: a named locale that is not installed means '.'.
#include <QAbstractButton>

#include "GuiFixture.h"
#include "support/UserLocale.h"

namespace velmora::testing {
namespace {

class WindowSeparatorTest : public MainWindowTest {
 protected:
  // A window made afresh under the settings in force now.
  void Recreate() {
    m_form = std::make_unique<TForm1>();
    m_form->show();
  }

  UserLocale m_settings;
};

TEST_F(WindowSeparatorTest, SeparatorOfTheNamedLocaleOrAPointWhereItIsMissing) {
  m_settings.Set("LANG", UserLocale::kComma);
  struct Case {
    bool installed;
    const char* velocity;
    const char* error;
  } const cases[] = {
      {false, "0,5", "'0,5' is not a valid floating point value."},
      {false, "0.5", nullptr},
      {true, "0.5", "'0.5' is not a valid floating point value."},
      {true, "0,5", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.installed ? "installed " : "missing ") + c.velocity);
    if (c.installed) m_settings.InstallCommaLocale();
    Recreate();
    m_errors.clear();
    // Only the velocity has a separator in its text.
    SetText("InitPosition", "5e-1");
    SetText("DiameterEdit", "1");
    SetText("Velocity", c.velocity);
    SetText("NumParticle", "1");
    Click("Run");
    if (c.error) {
      ASSERT_EQ(m_errors.size(), 1u);
      EXPECT_EQ(m_errors[0].text.toStdString(), c.error);
    } else {
      EXPECT_TRUE(m_errors.empty());
      EXPECT_EQ(ZoneCount(), 1);
    }
    EXPECT_TRUE(IsIdle());
  }
}

}  // namespace
}  // namespace velmora::testing
