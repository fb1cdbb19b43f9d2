// A minimal PNG reader for the tests: just what EncodePng writes (8-bit RGB, filter 0),
// with every chunk's CRC checked, so a test can compare a written file with a picture.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::testing {

// Holds the decoded image: width and height as IHDR gives them, and one pixel per entry, so pixels
// holds width times height values once decoding has finished.
struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB, row by row, as Picture holds them
};

// Walks the chunks from byte 8 to IEND. Each chunk is a four-byte length, a four-byte type, the
// data and a CRC over type and data, so an IEND with no data takes 12 bytes. Chunk types other
// than IHDR, IDAT and IEND are skipped once their CRC checks out, IDAT data is joined in order,
// and every structural fault throws std::runtime_error.
inline DecodedPng DecodePng(const std::string& bytes) {
  // Reads a big-endian 32-bit number and throws rather than read past the end, so a file without
  // IEND ends in a throw once the walk runs out of bytes.
  const auto u32 = [&bytes](std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("truncated PNG");
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("no PNG signature");
  DecodedPng png;
  std::string packed;
  bool ended = false;
  for (std::size_t at = 8; !ended;) {
    const std::uint32_t length = u32(at);
    if (at + 12 + length > bytes.size()) throw std::runtime_error("truncated chunk");
    const std::string type = bytes.substr(at + 4, 4);
    const std::string data = bytes.substr(at + 8, length);
    const auto* crcBytes = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
    if (crc32(0, crcBytes, 4 + length) != u32(at + 8 + length)) throw std::runtime_error("bad CRC");
    if (type == "IHDR") {
      png.width = static_cast<int>(u32(at + 8));
      png.height = static_cast<int>(u32(at + 12));
      // Checks the five bytes after width and height: bit depth 8, colour type 2 (RGB), and zero
      // for compression, filter method and interlace.
      if (data.substr(8) != std::string("\x08\x02\0\0\0", 5)) throw std::runtime_error("not 8-bit RGB");
    } else if (type == "IDAT") {
      packed += data;
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  // Each row is one filter byte and three bytes per pixel, so width 2 gives 7 bytes a row, and the
  // inflated data must fill exactly height rows of that size.
  const std::size_t rowBytes = 1 + std::size_t(png.width) * 3;
  std::vector<Bytef> raw(rowBytes * png.height);
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK ||
      rawSize != raw.size())
    throw std::runtime_error("bad image data");
  for (int y = 0; y < png.height; ++y) {
    const Bytef* row = &raw[rowBytes * y];
    if (row[0] != 0) throw std::runtime_error("unexpected row filter");
    for (int x = 0; x < png.width; ++x) {
      const Bytef* p = row + 1 + 3 * x;
      png.pixels.push_back(0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
    }
  }
  return png;
}

// Whether a decoded PNG holds exactly the picture's pixels.
template <class PictureT>
bool SamePixels(const DecodedPng& png, const PictureT& picture) {
  if (png.width != picture.Width() || png.height != picture.Height()) return false;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      if (png.pixels[std::size_t(y) * png.width + x] != picture.PixelAt(x, y)) return false;
  return true;
}

}  // namespace velmora::testing
