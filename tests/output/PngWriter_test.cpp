#include <gtest/gtest.h>

#include "support/PngDecode.h"
#include "output/Picture.h"
#include "output/PngWriter.h"

namespace velmora {
namespace {

using testing::DecodePng;

TEST(PngWriterTest, DecodesToTheSamePixels) {
  // A framed picture with a slanted trace: three colours, odd width and height.
  Picture picture;
  picture.Create(129, 89);
  picture.SetPenColor(kNavy);
  picture.LineTo(0, 88);
  picture.LineTo(128, 88);
  picture.SetPenColor(kBlack);
  picture.MoveTo(3, 70);
  picture.LineTo(120, 5);

  const std::string bytes = EncodePng(picture);
  const testing::DecodedPng png = DecodePng(bytes);
  EXPECT_EQ(png.width, 129);
  EXPECT_EQ(png.height, 89);
  EXPECT_TRUE(testing::SamePixels(png, picture));
  EXPECT_EQ(png.pixels[88 * 129 + 50], kNavy);
  EXPECT_EQ(png.pixels[88 * 129 + 128], kWhite);  // the line's end pixel is excluded
  // A mostly white picture packs small.
  EXPECT_LT(bytes.size(), 2000u);
}

TEST(PngWriterTest, OnePixelPicture) {
  Picture picture;
  picture.Create(1, 1);
  const testing::DecodedPng png = DecodePng(EncodePng(picture));
  ASSERT_EQ(png.pixels.size(), 1u);
  EXPECT_EQ(png.pixels[0], kWhite);
}

// Each channel keeps its own byte: colours whose red, green and blue all differ, with the
// neighbouring channel's high bit set or clear.
TEST(PngWriterTest, EachChannelKeepsItsByte) {
  for (const std::uint32_t color : {0xFF12A456u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                    0xFF7F80FEu, 0xFF817F01u}) {
    SCOPED_TRACE(::testing::Message() << std::hex << color);
    Picture picture;
    picture.Create(2, 1);
    picture.SetPenColor(color);
    picture.LineTo(1, 0);
    ASSERT_EQ(picture.PixelAt(0, 0), color);
    const testing::DecodedPng png = DecodePng(EncodePng(picture));
    ASSERT_EQ(png.pixels.size(), 2u);
    EXPECT_EQ(png.pixels[0], color);
    EXPECT_EQ(png.pixels[1], kWhite);
  }
}

}  // namespace
}  // namespace velmora
