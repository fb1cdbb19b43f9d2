// Pictures as PNG files, so a headless run can leave the views as the window shows them.
#pragma once

#include <string>

#include "output/Picture.h"

namespace velmora {

// The PNG bytes of a created picture: 8-bit RGB (the pictures are opaque), not interlaced,
// one zlib stream in one IDAT chunk.
std::string EncodePng(const Picture& picture);

}  // namespace velmora
