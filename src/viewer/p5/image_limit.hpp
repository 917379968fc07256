#pragma once
// The size at which a verification image is written: images above
// 2,000,000 pixels are scaled by s = sqrt(2,000,000 / (w h)), each side
// floored and at least 1; smaller ones keep their size.
#include <cstdint>
#include <utility>

namespace mervane::viewer {

inline constexpr double kCaptureImagePixelLimit = 2'000'000.0;

std::pair<uint32_t, uint32_t> capped_capture_size(uint32_t width, uint32_t height);

}  // namespace mervane::viewer
