// An off-screen picture: a 32-bit pixel buffer with the few canvas operations the views
// use. Pixels are 0xAARRGGBB with alpha 0xFF (the layout of QImage::Format_RGB32, so the
// window can show the buffer without copying).
#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

inline constexpr std::uint32_t kWhite = 0xFFFFFFFFu;  // the canvas's default brush
inline constexpr std::uint32_t kBlack = 0xFF000000u;  // traces
inline constexpr std::uint32_t kNavy = 0xFF000080u;   // frames: red 0, green 0, blue 128

// A rectangle of pixels, [left, right) × [top, bottom).
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
};

class Picture {
 public:
  // An empty picture holds no pixels until Create.
  Picture() = default;
  void Create(int width, int height);  // all white
  bool IsCreated() const { return m_width > 0 && m_height > 0; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  const std::uint32_t* Bits() const { return m_pixels.data(); }
  std::uint32_t PixelAt(int x, int y) const { return m_pixels[std::size_t(y) * m_width + x]; }
  void SetPixel(int x, int y, std::uint32_t color) { m_pixels[std::size_t(y) * m_width + x] = color; }

  void SetPenColor(std::uint32_t color) { m_penColor = color; }
  void SetPenWidth(int width) { m_penWidth = width; }
  // Fills [left, right) × [top, bottom) with the brush (white); clipped to the picture.
  void FillRect(int left, int top, int right, int bottom);
  void MoveTo(int x, int y) {
    m_penX = x;
    m_penY = y;
  }
  // Draws from the pen position to (x, y), the end pixel excluded, clipped to the
  // picture, and leaves the pen at (x, y).
  void LineTo(int x, int y);
  int PenX() const { return m_penX; }
  int PenY() const { return m_penY; }

  // The bounding rectangle of the pixels drawn since the last call (empty if none), so
  // that whoever shows the picture repaints only that; the end pixel of a line may be
  // included although it is not drawn.
  PixelRect TakeChangedArea();

 private:
  // Widens the changed area to take in [left, right] × [top, bottom], inside the picture.
  void MarkChanged(int left, int top, int right, int bottom);

  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint32_t> m_pixels;
  std::uint32_t m_penColor = kBlack;
  int m_penWidth = 1;
  int m_penX = 0;
  int m_penY = 0;
  PixelRect m_changed;
};

}  // namespace velmora
