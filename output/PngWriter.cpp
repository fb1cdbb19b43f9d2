#include "output/PngWriter.h"

#include <zlib.h>

#include <cstdint>
#include <new>
#include <vector>

namespace velmora {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kBytesPerPixel = 3;  // RGB
constexpr unsigned char kBitDepth = 8;
constexpr unsigned char kColourTypeRgb = 2;
constexpr unsigned char kFilterNone = 0;

// PNG integers are big-endian.
void AppendUint32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

// Length, type, data, then the CRC of type and data.
void AppendChunk(std::string& out, const char (&type)[5], const std::string& data) {
  AppendUint32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  AppendUint32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(4 + data.size()))));
}

}  // namespace

std::string EncodePng(const Picture& picture) {
  const int width = picture.Width();
  const int height = picture.Height();

  // Each row: its filter byte, then R, G, B of every pixel (0xAARRGGBB in the picture).
  const std::size_t rowBytes = 1 + std::size_t(width) * kBytesPerPixel;
  std::vector<Bytef> raw(rowBytes * height);
  for (int y = 0; y < height; ++y) {
    Bytef* row = &raw[rowBytes * y];
    *row++ = kFilterNone;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = picture.PixelAt(x, y);
      *row++ = static_cast<Bytef>(pixel >> 16);
      *row++ = static_cast<Bytef>(pixel >> 8);
      *row++ = static_cast<Bytef>(pixel);
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  // The only failure of compress2 with a large enough buffer is a lack of memory.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, raw.data(),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::bad_alloc();
  packed.resize(packedSize);

  std::string header;
  AppendUint32(header, static_cast<std::uint32_t>(width));
  AppendUint32(header, static_cast<std::uint32_t>(height));
  header.push_back(static_cast<char>(kBitDepth));
  header.push_back(static_cast<char>(kColourTypeRgb));
  header.append(3, '\0');  // deflate, adaptive filtering, no interlace

  std::string out(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
  AppendChunk(out, "IHDR", header);
  AppendChunk(out, "IDAT", packed);
  AppendChunk(out, "IEND", {});
  return out;
}

}  // namespace velmora
