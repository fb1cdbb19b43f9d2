#include "output/Picture.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

// A line's pixels, Bresenham-style. The line runs |major| steps along its major axis;
// pixel i (0 <= i < steps) lies at major offset i and minor offset
//   m(i) = floor((2 i dMinor + dMajor) / (2 dMajor)),
// i.e. i dMinor / dMajor rounded with halves away from the start. Having m(i) in closed
// form lets a clipped line start at any i and still choose the pixels the whole line
// would have chosen. Offsets reach 2^32, so products are taken in 128 bits.
struct LineWalk {
  long long dMajor;  // > 0
  long long dMinor;  // 0 <= dMinor <= dMajor

  long long MinorAt(long long i) const {
    const __int128 num = __int128(2) * i * dMinor + dMajor;
    return static_cast<long long>(num / (__int128(2) * dMajor));
  }
  // Smallest i in [lo, hi] with MinorAt(i) >= m, or hi + 1 if there is none.
  long long FirstAtLeast(long long m, long long lo, long long hi) const {
    while (lo <= hi) {
      const long long mid = lo + (hi - lo) / 2;
      if (MinorAt(mid) >= m) {
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }
  // Largest i in [lo, hi] with MinorAt(i) <= m, or lo - 1 if there is none.
  long long LastAtMost(long long m, long long lo, long long hi) const {
    return FirstAtLeast(m + 1, lo, hi) - 1;
  }
};

// Range of i in [0, steps) for which start + dir * i lies in [0, size).
void AxisRange(long long start, int dir, long long size, long long steps, long long& first,
               long long& last) {
  if (dir > 0) {
    first = -start;
    last = size - 1 - start;
  } else {
    first = start - (size - 1);
    last = start;
  }
  first = std::max(first, 0LL);
  last = std::min(last, steps - 1);
}

}  // namespace

void Picture::Create(int width, int height) {
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  m_pixels.assign(std::size_t(m_width) * std::size_t(m_height), kWhite);
  m_changed = {};
  if (IsCreated()) MarkChanged(0, 0, m_width - 1, m_height - 1);
}

PixelRect Picture::TakeChangedArea() {
  const PixelRect changed = m_changed;
  m_changed = {};
  return changed;
}

void Picture::MarkChanged(int left, int top, int right, int bottom) {
  if (m_changed.IsEmpty()) {
    m_changed = {left, top, right + 1, bottom + 1};
    return;
  }
  m_changed.left = std::min(m_changed.left, left);
  m_changed.top = std::min(m_changed.top, top);
  m_changed.right = std::max(m_changed.right, right + 1);
  m_changed.bottom = std::max(m_changed.bottom, bottom + 1);
}

void Picture::FillRect(int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, m_width);
  bottom = std::min(bottom, m_height);
  if (left < right && top < bottom) MarkChanged(left, top, right - 1, bottom - 1);
  for (int y = top; y < bottom; ++y) {
    std::uint32_t* row = m_pixels.data() + std::size_t(y) * m_width;
    std::fill(row + left, row + right, kWhite);
  }
}

void Picture::LineTo(int x, int y) {
  const long long x0 = m_penX;
  const long long y0 = m_penY;
  m_penX = x;
  m_penY = y;

  const long long dx = x - x0;
  const long long dy = y - y0;
  const long long adx = std::llabs(dx);
  const long long ady = std::llabs(dy);
  const bool xMajor = adx >= ady;
  const long long steps = xMajor ? adx : ady;
  if (steps == 0 || m_width <= 0 || m_height <= 0) return;

  const LineWalk walk{steps, xMajor ? ady : adx};
  const int sx = dx < 0 ? -1 : 1;
  const int sy = dy < 0 ? -1 : 1;
  const long long majorStart = xMajor ? x0 : y0;
  const long long minorStart = xMajor ? y0 : x0;
  const int majorDir = xMajor ? sx : sy;
  const int minorDir = xMajor ? sy : sx;
  const long long majorSize = xMajor ? m_width : m_height;
  const long long minorSize = xMajor ? m_height : m_width;

  // Steps whose pixel is inside the picture: the major axis bounds them directly; the
  // minor offset grows monotonically with i, so its bounds are found by bisection.
  long long first, last;
  AxisRange(majorStart, majorDir, majorSize, steps, first, last);
  if (first > last) return;
  long long minorLo, minorHi;  // allowed minor offsets
  if (minorDir > 0) {
    minorLo = -minorStart;
    minorHi = minorSize - 1 - minorStart;
  } else {
    minorLo = minorStart - (minorSize - 1);
    minorHi = minorStart;
  }
  if (minorLo > 0) first = walk.FirstAtLeast(minorLo, first, last);
  if (first > last) return;
  last = walk.LastAtMost(minorHi, first, last);
  if (first > last) return;

  // Walk from step `first` with the remainder of m(i)'s division, one addition a step.
  const long long twoMajor = 2 * walk.dMajor;
  const long long twoMinor = 2 * walk.dMinor;
  long long m = 0;
  long long rem = walk.dMajor;
  if (first > 0) {
    const __int128 num = __int128(2) * first * walk.dMinor + walk.dMajor;
    m = static_cast<long long>(num / twoMajor);
    rem = static_cast<long long>(num % twoMajor);
  }

  const std::ptrdiff_t stride = m_width;
  const std::ptrdiff_t majorStride = xMajor ? majorDir : majorDir * stride;
  const std::ptrdiff_t minorStride = xMajor ? minorDir * stride : minorDir;
  const long long px = xMajor ? majorStart + majorDir * first : minorStart + minorDir * m;
  const long long py = xMajor ? minorStart + minorDir * m : majorStart + majorDir * first;
  // The pixels run monotonically from (px, py) toward the end (x, y): their bounds are
  // those two points, the end held inside the picture.
  const int endX = std::clamp(x, 0, m_width - 1);
  const int endY = std::clamp(y, 0, m_height - 1);
  MarkChanged(std::min(int(px), endX), std::min(int(py), endY), std::max(int(px), endX),
              std::max(int(py), endY));
  std::ptrdiff_t index = py * stride + px;
  for (long long i = first; i <= last; ++i) {
    m_pixels[std::size_t(index)] = m_penColor;
    index += majorStride;
    rem += twoMinor;
    if (rem >= twoMajor) {
      rem -= twoMajor;
      index += minorStride;
    }
  }
}

}  // namespace velmora
