// Extreme field texts through the headless run with the real plot views: each ends
// normally or with its exact message, within its step limits, leaving no descriptor open
// and no pixel coordinate out of range however far the particle flies.
#include <gtest/gtest.h>

#include <string>

#include "model/Errors.h"
#include "model/RandomGenerator.h"
#include "model/TrajectoryRun.h"
#include "output/PlotViews.h"
#include "output/TrajectoryFiles.h"
#include "support/DesignViewHost.h"
#include "support/ExtremeInputs.h"
#include "support/FakeHost.h"
#include "support/FixedSeeds.h"
#include "support/TempDir.h"

namespace velmora {
namespace {

using testing::DesignViewHost;
using testing::ExtremeCase;
using testing::FakeHost;
using testing::TempDir;

static_assert(std::size(testing::kExtremeCases) >= 50);

// Pixels stay within about a million of the picture: far positions are clipped first.
void ExpectPensNearThePicture(const PlotViews& views) {
  constexpr int kMargin = 1 << 21;
  for (View view : {View::Image1, View::Image2, View::Image3}) {
    const Picture& picture = views.PictureOf(view);
    EXPECT_GE(picture.PenX(), -kMargin);
    EXPECT_LE(picture.PenX(), picture.Width() + kMargin);
    EXPECT_GE(picture.PenY(), -kMargin);
    EXPECT_LE(picture.PenY(), picture.Height() + kMargin);
  }
}

long Lines(const TempDir& dir) { return static_cast<long>(dir.Read("Output.plt").size() / 48); }

void ExpectLines(const TempDir& dir, long expected) {
  if (expected == testing::kNoFiles) {
    EXPECT_FALSE(dir.Exists("Output.plt"));
    EXPECT_FALSE(dir.Exists("Outplot.plt"));
  } else if (expected == testing::kSomeLines) {
    EXPECT_GT(Lines(dir), 0);
    EXPECT_LT(Lines(dir), testing::kStepLimit);
  } else {
    EXPECT_EQ(Lines(dir), expected);
  }
}

class ExtremeInputsTest : public ::testing::Test {
 protected:
  // The same pairs of normal numbers on every run, so that the Brownian cases repeat.
  RandomGenerator random{testing::FixedSeeds(20240611u)};
};

TEST_F(ExtremeInputsTest, EveryCaseEndsNormallyOrWithItsMessage) {
  for (const ExtremeCase& c : testing::kExtremeCases) {
    SCOPED_TRACE(std::string("ratio ") + c.ratio + ", velocity " + c.velocity + ", diameter " +
                 c.diameter + ", density " + c.density + ", count " + c.count + ", switches " +
                 std::to_string(c.forces));
    TempDir dir;
    FakeHost host;
    host.texts = {{Field::InitPosition, c.ratio},   {Field::Velocity, c.velocity},
                  {Field::DiameterEdit, c.diameter}, {Field::DensityEdit, c.density},
                  {Field::NumParticle, c.count}};
    for (int f = 0; f < 5; ++f) host.forces[f] = (c.forces >> f) & 1;
    DesignViewHost viewHost;
    PlotViews views(viewHost);

    const int descriptors = testing::OpenDescriptorCount();
    std::string message;
    try {
      Execute(host, views, dir.Path(), random);
    } catch (const Error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
    ExpectLines(dir, c.lines);
    // One event pass per step; a step's line is written before its position is stored.
    if (message.empty()) {
      EXPECT_EQ(host.steps, c.lines == testing::kNoFiles ? 0 : Lines(dir));
    } else {
      EXPECT_LE(host.steps, Lines(dir));
    }
    ExpectPensNearThePicture(views);
  }
}

TEST_F(ExtremeInputsTest, AFallFarBelowTheGapIsDrawnToThePictureEdge) {
  // A 1e30 µm sphere falls about 1e108 m in its one step and drifts 1e52 m along x: the
  // stroke leaves the release point almost straight down and is cut at the bottom edge.
  TempDir dir;
  FakeHost host;
  host.texts[Field::DiameterEdit] = "1e30";
  host.texts[Field::NumParticle] = "1";
  DesignViewHost viewHost;
  PlotViews views(viewHost);
  Execute(host, views, dir.Path(), random);
  ASSERT_EQ(Lines(dir), 1);

  const Picture& band = views.PictureOf(View::Image2);  // keeps its live trace
  for (int row = 44; row < 88; ++row) EXPECT_EQ(band.PixelAt(0, row), kBlack) << row;
  EXPECT_EQ(band.PixelAt(1, 60), kWhite);
  ExpectPensNearThePicture(views);
  // The refitted band reaches the farthest height, about 1e108 m below: "-9.2...E107".
  EXPECT_NE(viewHost.minY.find("E107"), std::string::npos) << viewHost.minY;
}

}  // namespace
}  // namespace velmora
