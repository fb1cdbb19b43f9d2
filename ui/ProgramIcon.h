// The program icon, drawn at start-up: two plates with a particle's path between them.
#pragma once

#include <QIcon>
#include <QImage>

namespace velmora {

// The sizes the icon carries, in pixels.
inline constexpr int kIconSizes[] = {48, 32, 16};

// One image of the icon, size × size, 32 bits per pixel with alpha (QImage::Format_ARGB32).
QImage ProgramIconImage(int size);
// The icon with its 48, 32 and 16 pixel images.
QIcon ProgramIcon();

}  // namespace velmora
