// Extreme field texts through the window: each run ends normally or shows its exact
// message once, within its step limits, and leaves the window idle with no descriptor
// open and every pen near its picture.

#include <cstdio>
#include <filesystem>
#include <string>

#include <QAbstractButton>

#include "model/RandomGenerator.h"
#include "GuiFixture.h"
#include "support/ExtremeInputs.h"
#include "support/Descriptors.h"
#include "support/FixedSeeds.h"

namespace velmora::testing {
namespace {

long OutputLines() {
  std::error_code error;
  const auto size = std::filesystem::file_size("Output.plt", error);
  return error ? kNoFiles : static_cast<long>(size / 48);
}

class WindowExtremeInputsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    m_form->SetRandomGenerator(RandomGenerator(FixedSeeds(20240611u)));
  }
};

TEST_F(WindowExtremeInputsTest, EveryCaseEndsNormallyOrShowsItsMessageOnce) {
  // A first run lets the toolkit open whatever it keeps open (fonts, the platform).
  SetText("NumParticle", "0");
  Click("Run");
  ASSERT_TRUE(m_errors.empty());

  const char* const switches[] = {"Drag", "Brownian", "Gravity", "Saffman", "VirtualMass"};
  for (const ExtremeCase& c : kExtremeCases) {
    SCOPED_TRACE(std::string("ratio ") + c.ratio + ", velocity " + c.velocity + ", diameter " +
                 c.diameter + ", density " + c.density + ", count " + c.count + ", switches " +
                 std::to_string(c.forces));
    std::remove("Output.plt");
    std::remove("Outplot.plt");
    SetText("InitPosition", c.ratio);
    SetText("Velocity", c.velocity);
    SetText("DiameterEdit", c.diameter);
    SetText("DensityEdit", c.density);
    SetText("NumParticle", c.count);
    for (int f = 0; f < 5; ++f) Find<QAbstractButton>(switches[f])->setChecked((c.forces >> f) & 1);
    m_errors.clear();
    const int descriptors = OpenDescriptorCount();

    Click("Run");
    if (*c.message) {
      ASSERT_EQ(m_errors.size(), 1u);
      EXPECT_EQ(m_errors[0].text.toStdString(), std::string(c.message) + ".");
    } else {
      EXPECT_TRUE(m_errors.empty());
    }
    EXPECT_TRUE(IsIdle());
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    const long lines = OutputLines();
    if (c.lines == kSomeLines) {
      EXPECT_GT(lines, 0);
      EXPECT_LT(lines, kStepLimit);
    } else {
      EXPECT_EQ(lines, c.lines);
    }
    for (View view : {View::Image1, View::Image2, View::Image3}) {
      const Picture& picture = m_form->Views().PictureOf(view);
      EXPECT_LE(std::abs(picture.PenX()), picture.Width() + (1 << 21));
      EXPECT_LE(std::abs(picture.PenY()), picture.Height() + (1 << 21));
    }
  }
}

// Particles that take no step hand the window no event pass, so their releases have to:
// Stop must end the run after the particle in flight, in a fresh window as in one whose
// earlier run left its event timing behind. Two million releases, of which the click on
// "Stop" (at the second release, the first after a particle without steps) lets two run.
TEST_F(MainWindowTest, StopActsWhenNoParticleTakesAStep) {
  const struct {
    const char* name;
    const char* field;
    const char* text;
    bool ranBefore;  // the window has run a particle with steps before
  } cases[] = {
      {"released at the lower plate, first run", "InitPosition", "0", false},
      {"released at the lower plate, second run", "InitPosition", "0", true},
      {"time step 0, second run", "DensityEdit", "0", true},
      {"time step below 0, second run", "DiameterEdit", "-1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_form.reset();
    m_form = std::make_unique<TForm1>('.');
    m_form->show();
    if (c.ranBefore) {
      SetText("NumParticle", "1");
      Click("Run");
      ASSERT_TRUE(m_errors.empty());
      ASSERT_GT(Lines("Output.plt").size(), 1u);
    }
    SetText(c.field, c.text);
    SetText("NumParticle", "2000000");
    DuringRun([&] { Click("Run"); });
    Click("Run");
    EXPECT_TRUE(IsIdle());
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(ZoneCount(), 2);
    EXPECT_TRUE(Lines("Output.plt").empty());
  }
}

}  // namespace
}  // namespace velmora::testing
