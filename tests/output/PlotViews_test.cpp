#include "output/PlotViews.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "output/TrajectoryFiles.h"
#include "support/DesignViewHost.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The release height as the run computes it from the ratio field: ratio × 0.01 in extended
// precision, stored as a double.
double ReleaseHeight(double ratio) { return static_cast<double>(ratio * 0.01L); }

using Pixels = std::set<std::pair<int, int>>;

Pixels PixelsOf(const Picture& picture, std::uint32_t color) {
  Pixels found;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (picture.PixelAt(x, y) == color) found.insert({x, y});
  return found;
}

// Expected pixels, drawn by hand-picked pixel segments.
Pixels Segments(int width, int height, const std::vector<std::pair<int, int>>& polyline,
                const std::vector<std::size_t>& moves) {
  Picture picture;
  picture.Create(width, height);
  for (std::size_t i = 0; i < polyline.size(); ++i) {
    const auto [x, y] = polyline[i];
    bool move = false;
    for (std::size_t m : moves) move = move || m == i;
    if (move) {
      picture.MoveTo(x, y);
    } else {
      picture.LineTo(x, y);
    }
  }
  return PixelsOf(picture, kBlack);
}

class PlotViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-views-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Writes Output.plt with one particle per inner vector, as the run writes it.
  void WriteOutput(const std::vector<std::vector<std::pair<double, double>>>& particles) {
    TrajectoryFiles files(m_dir);
    files.CreateTrajectoryFiles();
    for (const auto& particle : particles) {
      files.WriteZoneLine();
      for (const auto& [x, y] : particle) files.WriteStepLine(x, y);
    }
    files.CloseTrajectoryFiles();
  }

  void Replot(double y0, double yMax, double yMin) {
    OutputReader reader(m_dir);
    reader.OpenOutputForReading();
    m_views.ReplotMainView(y0, yMax, yMin, reader);
    reader.CloseOutput();
  }

  std::string m_dir;
  testing::DesignViewHost m_host;
  PlotViews m_views{m_host};
};

// Navy exactly on the rectangle (0, 0)-(width - inset, height - inset), white elsewhere.
void ExpectFrame(const Picture& picture, int inset) {
  const int right = picture.Width() - inset;
  const int bottom = picture.Height() - inset;
  Pixels frame;
  for (int x = 0; x <= right; ++x) frame.insert({x, 0}), frame.insert({x, bottom});
  for (int y = 0; y <= bottom; ++y) frame.insert({0, y}), frame.insert({right, y});
  EXPECT_EQ(PixelsOf(picture, kNavy), frame);
  const std::uint32_t* bits = picture.Bits();
  const std::size_t size = std::size_t(picture.Width()) * picture.Height();
  EXPECT_EQ(std::size_t(std::count(bits, bits + size, kWhite)), size - frame.size());
}

TEST_F(PlotViewsTest, FramesRunAlongTheEdgesAndOnePixelInAfterTheReplot) {
  m_views.FrameViews();
  EXPECT_EQ(m_views.PictureOf(View::Image3).Width(), 649);
  EXPECT_EQ(m_views.PictureOf(View::Image3).Height(), 385);
  EXPECT_EQ(m_views.PictureOf(View::Image2).Width(), 129);
  EXPECT_EQ(m_views.PictureOf(View::Image1).Height(), 89);
  for (View view : {View::Image1, View::Image2, View::Image3}) {
    SCOPED_TRACE(static_cast<int>(view));
    ExpectFrame(m_views.PictureOf(view), 1);
  }
  EXPECT_EQ(m_views.PictureOf(View::Image3).PixelAt(648, 384), kNavy);

  WriteOutput({});
  Replot(ReleaseHeight(0.5), ReleaseHeight(0.5), ReleaseHeight(0.5));
  ExpectFrame(m_views.PictureOf(View::Image3), 2);
  EXPECT_EQ(m_views.PictureOf(View::Image3).PixelAt(647, 383), kNavy);
  EXPECT_EQ(m_views.PictureOf(View::Image3).PixelAt(648, 384), kWhite);
  // The replot leaves the other views as the run left them.
  ExpectFrame(m_views.PictureOf(View::Image1), 1);
  ExpectFrame(m_views.PictureOf(View::Image2), 1);
}

TEST_F(PlotViewsTest, ScalesAreFixedAtTheStartOfARun) {
  m_views.FrameViews();
  EXPECT_EQ(m_views.MainHeightWindow(), 2e-7L);
  EXPECT_EQ(m_views.BandHeightWindow(), 4e-7L);
  EXPECT_EQ(m_views.GapViewWidth(), 129 * 0.01L / 89);
}

// The release point maps to exact halves (192.5, 44.5), which go to the even row.
TEST_F(PlotViewsTest, TracesStartAtTheReleasePixelAndDrawPolylines) {
  const double y0 = ReleaseHeight(0.5);
  m_views.FrameViews();
  m_views.StartTraces(y0);
  EXPECT_EQ(std::make_pair(m_views.PictureOf(View::Image3).PenX(),
                           m_views.PictureOf(View::Image3).PenY()),
            std::make_pair(0, 192));
  EXPECT_EQ(std::make_pair(m_views.PictureOf(View::Image2).PenX(),
                           m_views.PictureOf(View::Image2).PenY()),
            std::make_pair(0, 44));

  // 0.4 of the x range at the release height, then straight up by 5e-8 m.
  m_views.DrawStep(0, y0, 3e-6, y0);
  m_views.DrawStep(3e-6, y0, 3e-6, y0 + 5e-8);
  EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image3), kBlack),
            Segments(649, 385, {{0, 192}, {260, 192}, {260, 96}}, {0}));
  EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image2), kBlack),
            Segments(129, 89, {{0, 44}, {52, 44}, {52, 33}}, {0}));
  // Image1: every step a segment of its own, all in column 0 at this scale.
  EXPECT_TRUE(PixelsOf(m_views.PictureOf(View::Image1), kBlack).empty());
  EXPECT_EQ(m_views.PictureOf(View::Image1).PenY(), 44);
  m_views.DrawStep(0, y0, 3.75e-6, y0 - 0.001);  // 44.5 down to 53.4
  EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image1), kBlack),
            Segments(129, 89, {{0, 44}, {0, 53}}, {0}));
}

// Image1 draws every step as a segment from the step's own start, which within a
// particle is where the last segment ended, and for a new particle is the release point.
TEST_F(PlotViewsTest, GapViewDrawsEachStepFromItsOwnStart) {
  const double y0 = ReleaseHeight(0.5);  // row 44.5, drawn on row 44
  m_views.FrameViews();
  m_views.StartTraces(y0);
  m_views.DrawStep(0, y0, 0.004, y0);        // 0.004 m is column 35.6: 36
  m_views.DrawStep(0.004, y0, 0.004, 0.004);  // down to row 53.4: 53
  m_views.StartTraces(y0);
  m_views.DrawStep(0, y0, 0, 0.006);  // the next particle, up to row 35.6: 36
  EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image1), kBlack),
            Segments(129, 89, {{0, 44}, {36, 44}, {36, 53}, {0, 44}, {0, 36}}, {0, 3}));
}

TEST_F(PlotViewsTest, CaptionsShowTheHeightWindowsEdges) {
  struct Case {
    double ratio;
    bool afterEmptyRun;  // refitted to the smallest window
    char separator;
    const char* minY;
    const char* maxY;
  };
  const Case cases[] = {
      {0.5, false, '.', "0.0049999", "0.0050001"},
      {0.5, true, '.', "0.004999995", "0.005000005"},
      {0.001, false, '.', "9.9E-6", "1.01E-5"},
      {0.0001, false, '.', "9E-7", "1.1E-6"},
      {0, false, '.', "-1E-7", "1E-7"},
      {0, true, '.', "-5E-9", "5E-9"},
      {0.5, false, ',', "0,0049999", "0,0050001"},
  };
  WriteOutput({});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ratio << (c.afterEmptyRun ? " after run" : ""));
    const double y0 = ReleaseHeight(c.ratio);
    m_host.separator = c.separator;
    m_views.FrameViews();
    m_views.ShowHeightWindow(y0);
    if (c.afterEmptyRun) {
      Replot(y0, y0, y0);
      EXPECT_EQ(m_views.MainHeightWindow(), 1e-8L);
    }
    EXPECT_EQ(m_host.minY, c.minY);
    EXPECT_EQ(m_host.maxY, c.maxY);
  }
}

TEST_F(PlotViewsTest, RefitTakesTwiceTheFartherExtreme) {
  struct Case {
    const char* name;
    double yMax, yMin;
    long double expected;
  };
  const double y0 = ReleaseHeight(0.5);
  const Case cases[] = {
      {"below the lower plate", 0.0051, -0.0001, 0.0102L},
      {"higher above than below", 0.0062, 0.0049, 0.0024L},
      {"equal deviations", 0.0051, 0.0049, 0.0002L},
      {"only upward", 0.0050002, y0, 4e-7L},
      {"only downward", y0, 0.0049997, 6e-7L},
  };
  WriteOutput({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_views.FrameViews();
    Replot(y0, c.yMax, c.yMin);
    EXPECT_NEAR(static_cast<double>(m_views.MainHeightWindow()), static_cast<double>(c.expected),
                static_cast<double>(c.expected) * 1e-9);
  }
}

// The replot reads the pairs back: x == 0 starts a polyline, any other x extends it, and
// the (0, 0) pair the reader yields after the last line only moves the pen.
TEST_F(PlotViewsTest, ReplotRedrawsTheMainViewFromTheFile) {
  const double y0 = ReleaseHeight(0.5);
  WriteOutput({
      {{0, y0}, {3e-6, y0}},
      {{0, y0 + 1e-7}, {1.5e-6, y0 + 1e-7}, {0, y0}, {7.5e-7, y0 - 1e-7}},
  });
  m_views.FrameViews();
  m_views.StartTraces(y0);
  m_views.DrawStep(0, y0, 7.5e-6, y0 + 1e-5);  // the live trace, gone after the replot
  // yMax at y0 + 2e-7 makes W 4e-7: y0 + 1e-7 lands on row 96.25, y0 - 1e-7 on 288.75.
  Replot(y0, y0 + 2e-7, y0 - 1e-7);
  EXPECT_NEAR(static_cast<double>(m_views.MainHeightWindow()), 4e-7, 1e-17);
  EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image3), kBlack),
            Segments(649, 385, {{0, 192}, {260, 192}, {0, 96}, {130, 96}, {0, 192}, {65, 289}},
                     {0, 2, 4}));
}

// Positions far off a view (a particle leaving the gap at a huge speed) draw the line
// toward them in its true direction, clipped at the picture's edge, without raising any
// of the floating-point errors the run checks after each step.
TEST_F(PlotViewsTest, FarAwayPositionsAreClippedInTheirDirection) {
  const double y0 = ReleaseHeight(0.5);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Pixels row192, column0Up, slope2to1;
  for (int x = 0; x < 649; ++x) row192.insert({x, 192});
  for (int y = 0; y <= 192; ++y) column0Up.insert({0, y});
  for (int j = 0; j <= 192; ++j) slope2to1.insert({2 * j, 192 - j});
  // Image3 maps (x, y) to (649 x / 7.5e-6, 192.5 - 385 (y - y0) / 2e-7): K = 1e200 pixels
  // right and K / 2 up.
  const double farX = 1e200 * 7.5e-6 / 649;
  const double farY = y0 + 0.5e200 * 2e-7 / 385;
  struct Case {
    const char* name;
    double x, y;
    Pixels mustBeBlack;
    bool nothingElse;  // false where ties of the slanted line may add a pixel or two
  };
  const Case cases[] = {
      {"far right", 1e300, y0, row192, true},
      {"infinitely far right", inf, y0, row192, true},
      {"far up", 1e-6, 1e300, column0Up, true},
      {"two across, one up", farX, farY, slope2to1, false},
      {"not a number", nan, nan, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_views.FrameViews();
    m_views.StartTraces(y0);
    std::feclearexcept(FE_ALL_EXCEPT);
    m_views.DrawStep(0, y0, c.x, c.y);
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
    const Pixels black = PixelsOf(m_views.PictureOf(View::Image3), kBlack);
    if (c.nothingElse) {
      EXPECT_EQ(black, c.mustBeBlack);
    } else {
      for (const auto& pixel : c.mustBeBlack) EXPECT_EQ(black.count(pixel), 1u);
      EXPECT_LE(black.size(), 2 * c.mustBeBlack.size());
    }
  }
}

// Views of another size than the window's add their traces where both pictures have
// pixels, and nowhere else.
TEST_F(PlotViewsTest, LiveTracesOfSmallerViewsAddOnlyWhereBothHavePixels) {
  struct NarrowHost : testing::DesignViewHost {
    int ViewWidth(View view) override { return DesignViewSize(view).width / 2; }
    int ViewHeight(View view) override { return DesignViewSize(view).height / 2; }
  } narrowHost;
  PlotViews narrow(narrowHost);
  narrow.FrameViews();
  const double y0 = ReleaseHeight(0.5);
  narrow.StartTraces(y0);
  // Across the narrow view's main picture and beyond it, on its release row.
  narrow.DrawStep(0, y0, 1.0, y0);
  const Pixels drawn = PixelsOf(narrow.PictureOf(View::Image3), kBlack);
  ASSERT_FALSE(drawn.empty());
  m_views.FrameViews();
  m_views.AddLiveTraces(narrow);
  EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image3), kBlack), drawn);
}

// A step that starts where one coordinate is not a number moves no pen: the gap view's
// segment comes from where the pen stands, and no floating-point error is raised.
TEST_F(PlotViewsTest, AStartWithOneCoordinateNotANumberMovesNoPen) {
  const double y0 = ReleaseHeight(0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  m_views.FrameViews();
  m_views.DrawStep(1e-6, y0, 2e-6, y0);
  const Pixels before = PixelsOf(m_views.PictureOf(View::Image1), kBlack);
  for (const auto& [x, y] : {std::pair{nan, y0}, std::pair{1e-6, nan}}) {
    SCOPED_TRACE(std::isnan(x) ? "x" : "y");
    std::feclearexcept(FE_ALL_EXCEPT);
    m_views.DrawStep(x, y, 2e-6, y0);
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
    // From the pen, which stands at the last step's end: nothing new.
    EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image1), kBlack), before);
  }
}

// The gap view's segment starts where the step starts: a step from beyond the guard band
// around a view into it draws the part inside, the pixels of the same step from just
// outside the view.
TEST_F(PlotViewsTest, AStepFromFarOutsideAViewDrawsThePartInside) {
  const double y0 = ReleaseHeight(0.5);
  // The gap view has some 8800 pixels to the metre: 10 m is inside the guard, 1e4 m beyond.
  const struct {
    const char* name;
    double nearX, nearY, farX, farY;
  } cases[] = {{"from the right", 10, y0, 1e4, y0},
               {"from above", 1e-6, 10, 1e-6, 1e4},
               {"from below", 1e-6, -10, 1e-6, -1e4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_views.FrameViews();
    m_views.DrawStep(c.nearX, c.nearY, 1e-6, y0);
    const Pixels near = PixelsOf(m_views.PictureOf(View::Image1), kBlack);
    m_views.FrameViews();
    m_views.DrawStep(c.farX, c.farY, 1e-6, y0);
    const Pixels far = PixelsOf(m_views.PictureOf(View::Image1), kBlack);
    EXPECT_GT(near.size(), 20u);
    EXPECT_EQ(far, near);
  }
}

// A slanted step from beyond the guard band keeps its direction: the part inside the view
// is the diagonal toward the step's end, whichever quarter the step comes from.
TEST_F(PlotViewsTest, ASlantedStepFromFarOutsideAViewKeepsItsDirection) {
  // The gap view's pixel (px, py), in metres: 89 pixels to the gap's 0.01 m in x and y.
  const auto metresX = [](double px) { return px * 0.01 / 89; };
  const auto metresY = [](double py) { return 0.01 - py * 0.01 / 89; };
  const int endX = 64, endY = 44;
  const double far = 1e7;  // pixels along each axis, well beyond the guard band
  const struct {
    const char* name;
    int dx, dy;  // the direction the step comes from, in pixels
  } cases[] = {{"from the upper right", 1, -1},
               {"from the lower right", 1, 1},
               {"from the upper left", -1, -1},
               {"from the lower left", -1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels diagonal;
    for (int j = 1;; ++j) {
      const int x = endX + j * c.dx, y = endY + j * c.dy;
      if (x < 0 || x >= 129 || y < 0 || y >= 89) break;
      diagonal.insert({x, y});
    }
    m_views.FrameViews();
    m_views.DrawStep(metresX(endX + far * c.dx), metresY(endY + far * c.dy), metresX(endX),
                     metresY(endY));
    EXPECT_EQ(PixelsOf(m_views.PictureOf(View::Image1), kBlack), diagonal);
  }
}

}  // namespace
}  // namespace velmora
