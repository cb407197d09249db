#pragma once

#include <cstddef>
#include <span>

namespace corvane::assets {

// The 32 x 32 RGBA window icon (PNG bytes), compiled in from icons/32x32.png.
std::span<const unsigned char> window_icon_png();

}  // namespace corvane::assets
