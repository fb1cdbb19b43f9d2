#include "output/Picture.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels BlackPixels(const Picture& picture) {
  Pixels black;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (picture.PixelAt(x, y) == kBlack) black.insert({x, y});
  return black;
}

Pixels Line(int x0, int y0, int x1, int y1, int width = 8, int height = 6) {
  Picture picture;
  picture.Create(width, height);
  picture.MoveTo(x0, y0);
  picture.LineTo(x1, y1);
  EXPECT_EQ(picture.PenX(), x1);
  EXPECT_EQ(picture.PenY(), y1);
  return BlackPixels(picture);
}

// A picture without width or without height holds no pixels: it is not created, and the
// views that ask make it again once their size is known.
TEST(PictureTest, APictureOfNoWidthOrNoHeightIsNotCreated) {
  const struct {
    int width, height;
  } cases[] = {{0, 3}, {4, 0}, {0, 0}, {-2, 3}, {4, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Picture picture;
    picture.Create(c.width, c.height);
    EXPECT_FALSE(picture.IsCreated());
  }
}

// A picture one pixel tall or one pixel wide is created and lines are drawn on it like on
// any other; only a picture of no width or height has nothing to draw on.
TEST(PictureTest, APictureOnePixelTallOrWideDrawsItsLines) {
  struct Case {
    const char* name;
    int width, height;
    int x0, y0, x1, y1;
    Pixels expected;
  };
  const Case cases[] = {
      {"one row", 5, 1, 0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"one row, the line crossing it", 5, 1, 0, -2, 4, 2, {{2, 0}}},
      {"one column", 1, 4, 0, 3, 0, 0, {{0, 3}, {0, 2}, {0, 1}}},
      {"one pixel", 1, 1, 0, 0, 1, 0, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Line(c.x0, c.y0, c.x1, c.y1, c.width, c.height), c.expected);
  }
}

TEST(PictureTest, CreateIsAllWhiteAndFillExcludesRightAndBottomEdges) {
  Picture picture;
  EXPECT_FALSE(picture.IsCreated());
  picture.Create(4, 3);
  ASSERT_TRUE(picture.IsCreated());
  EXPECT_TRUE(BlackPixels(picture).empty());
  for (int y = 0; y < 3; ++y) {
    picture.MoveTo(0, y);
    picture.LineTo(4, y);
  }
  picture.FillRect(1, 0, 3, 2);
  EXPECT_EQ(BlackPixels(picture), (Pixels{{0, 0}, {3, 0}, {0, 1}, {3, 1}, {0, 2}, {1, 2},
                                          {2, 2}, {3, 2}}));
  picture.FillRect(-100, -100, 100, 100);  // clipped to the picture
  EXPECT_TRUE(BlackPixels(picture).empty());
}

TEST(PictureTest, LineExcludesItsEndPixel) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
    Pixels expected;
  };
  const Case cases[] = {
      {"horizontal", 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {"horizontal leftward", 5, 2, 2, 2, {{5, 2}, {4, 2}, {3, 2}}},
      {"vertical upward", 3, 5, 3, 1, {{3, 5}, {3, 4}, {3, 3}, {3, 2}}},
      {"diagonal", 0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"diagonal up-left", 4, 4, 1, 1, {{4, 4}, {3, 3}, {2, 2}}},
      {"shallow", 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
      {"steep", 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}}},
      {"single step", 2, 2, 3, 2, {{2, 2}}},
      {"zero length", 2, 2, 2, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Line(c.x0, c.y0, c.x1, c.y1), c.expected);
  }
}

TEST(PictureTest, MoveDrawsNothingAndPenColourApplies) {
  Picture picture;
  picture.Create(5, 5);
  picture.MoveTo(1, 1);
  picture.MoveTo(3, 3);
  EXPECT_TRUE(BlackPixels(picture).empty());
  picture.SetPenColor(kNavy);
  picture.LineTo(3, 0);
  EXPECT_EQ(picture.PixelAt(3, 3), kNavy);
  EXPECT_EQ(picture.PixelAt(3, 1), kNavy);
  EXPECT_EQ(picture.PixelAt(3, 0), kWhite);
}

// A line clipped at the picture's edges keeps the pixels the whole line has there: draw
// it on a picture large enough to hold it and compare the visible window.
TEST(PictureTest, ClippedLineChoosesTheUnclippedLinesPixels) {
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {
      {-4, -2, 12, 6},  {12, 7, -5, -1}, {-3, 9, 5, -7},  {3, -20, 6, 30},
      {-9, 1, 20, 4},   {7, 7, 7, -9},   {2, 3, 40, 11},  {-30, -29, -1, 0},
      {-17, 23, 11, -5}, {9, 2, -20, 2},
  };
  constexpr int kWidth = 8, kHeight = 6, kOffset = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    Pixels inside;
    for (const auto& [x, y] : Line(c.x0 + kOffset, c.y0 + kOffset, c.x1 + kOffset,
                                   c.y1 + kOffset, 2 * kOffset, 2 * kOffset)) {
      const int px = x - kOffset, py = y - kOffset;
      if (px >= 0 && px < kWidth && py >= 0 && py < kHeight) inside.insert({px, py});
    }
    EXPECT_EQ(Line(c.x0, c.y0, c.x1, c.y1, kWidth, kHeight), inside);
  }
}

// Far-away ends cost the visible part only and overflow nothing.
TEST(PictureTest, HugeLinesAreClippedToThePicture) {
  Pixels row6;
  for (int x = 0; x < 100; ++x) row6.insert({x, 6});
  EXPECT_EQ(Line(-1000000000, 5, 1000000000, 7, 100, 10), row6);

  Pixels diagonal;
  for (int k = 0; k < 10; ++k) diagonal.insert({k, k});
  EXPECT_EQ(Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 10, 10), diagonal);
  Pixels antidiagonal;  // x + y = INT_MAX + INT_MIN + 9 = 8
  for (int k = 0; k <= 8; ++k) antidiagonal.insert({k, 8 - k});
  EXPECT_EQ(Line(INT_MAX, INT_MIN + 9, INT_MIN + 9, INT_MAX, 10, 10), antidiagonal);
  EXPECT_TRUE(Line(INT_MIN, -1, INT_MAX, -1, 10, 10).empty());
}

// The changed area is what the window repaints: every pixel a drawing changed must lie in
// it, or the screen keeps a stale pixel; a line must not widen it beyond its own ends, and
// a line that misses the picture must leave it empty.
TEST(PictureTest, ChangedAreaHoldsEveryChangedPixel) {
  constexpr int kWidth = 8, kHeight = 6;
  struct Case {
    int x0, y0, x1, y1;
  };
  const Case cases[] = {
      {1, 1, 5, 1},     {3, 5, 3, 1},      {0, 0, 6, 2},     {2, 2, 2, 2},
      {7, 5, 0, 0},     {-4, -2, 12, 6},   {12, 7, -5, -1},  {-3, 9, 5, -7},
      {3, -20, 6, 30},  {2, 3, 40, 11},    {-30, -29, -1, 0}, {-17, 23, 11, -5},
      {1, 1, 100, 3},   {-5, 7, 20, 7},    {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    Picture picture;
    picture.Create(kWidth, kHeight);
    picture.TakeChangedArea();
    picture.MoveTo(c.x0, c.y0);
    picture.LineTo(c.x1, c.y1);
    const PixelRect area = picture.TakeChangedArea();
    const Pixels changed = BlackPixels(picture);
    if (changed.empty()) {
      EXPECT_TRUE(area.IsEmpty());
      continue;
    }
    for (const auto& [x, y] : changed) {
      EXPECT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom)
          << "pixel " << x << "," << y;
    }
    EXPECT_GE(area.left, std::max(0, std::min(c.x0, c.x1)));
    EXPECT_GE(area.top, std::max(0, std::min(c.y0, c.y1)));
    EXPECT_LE(area.right, std::min<long long>(kWidth, std::max(c.x0, c.x1) + 1LL));
    EXPECT_LE(area.bottom, std::min<long long>(kHeight, std::max(c.y0, c.y1) + 1LL));
    EXPECT_TRUE(picture.TakeChangedArea().IsEmpty());  // taken: nothing new since
  }
}

TEST(PictureTest, ChangedAreaOfCreateAndFillIsTheirRectangle) {
  const auto same = [](const PixelRect& a, const PixelRect& b) {
    return std::vector<int>{a.left, a.top, a.right, a.bottom} ==
           std::vector<int>{b.left, b.top, b.right, b.bottom};
  };
  Picture picture;
  picture.Create(8, 6);
  EXPECT_TRUE(same(picture.TakeChangedArea(), {0, 0, 8, 6}));
  picture.FillRect(2, 1, 5, 3);
  picture.FillRect(6, 4, 100, 100);  // clipped to the picture
  EXPECT_TRUE(same(picture.TakeChangedArea(), {2, 1, 8, 6}));
  picture.FillRect(-9, -9, 0, 3);  // entirely outside
  EXPECT_TRUE(picture.TakeChangedArea().IsEmpty());
}

}  // namespace
}  // namespace velmora
