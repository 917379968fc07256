#pragma once
// Resampling of RGBA8 images with a Lanczos filter of radius 3. The filter is
// separable (rows, then columns); when shrinking it widens by the scale factor
// so that every source texel contributes (no aliasing). Channels are filtered
// independently (alpha is not premultiplied); results are rounded and clamped
// to 0..255 after each pass. A side of unchanged length is not filtered.
#include <cstdint>

#include "util/rgba8_image.hpp"

namespace mervane {

// `width` and `height` must be at least 1; `src` must not be empty.
Rgba8Image resize_lanczos3(const Rgba8Image& src, uint32_t width, uint32_t height);

}  // namespace mervane
