#pragma once
// Resampling of RGBA8 images with a Lanczos filter of radius 3. The filter is
// separable (rows, then columns); when shrinking it widens by the scale factor
// so that every source texel contributes (no aliasing). Channels are filtered
// independently (alpha is not premultiplied); results are rounded and clamped
// to 0..255 after each pass. A side of unchanged length is not filtered.
#include <cstdint>
#include <vector>

#include "util/rgba8_image.hpp"

namespace mervane {

// `width` and `height` must be at least 1; `src` must not be empty.
Rgba8Image resize_lanczos3(const Rgba8Image& src, uint32_t width, uint32_t height);

// A separable triangle (tent) filter over `channels` interleaved float
// samples: along y into a float image of the source width, then along x.
// The kernel is one output step wide, widened by the scale factor when
// shrinking. Results are clamped to 0..max_value and rounded. Sizes must be
// at least 1 and `src` must hold width x height x channels samples.
std::vector<float> resize_triangle(const std::vector<float>& src, uint32_t width, uint32_t height,
                                   uint32_t channels, uint32_t out_width, uint32_t out_height, float max_value);

}  // namespace mervane
