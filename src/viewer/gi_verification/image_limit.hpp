#pragma once
// The size at which a verification image is written: images above
// 2,000,000 pixels are scaled by s = sqrt(2,000,000 / (w h)), each side
// floored and at least 1; smaller ones keep their size.
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "util/error_chain.hpp"

namespace mervane::viewer {

inline constexpr double kCaptureImagePixelLimit = 2'000'000.0;

std::pair<uint32_t, uint32_t> capped_capture_size(uint32_t width, uint32_t height);

// Writes `image` (w x h) as reports/p5/<file>, resampled when above the
// image limit: then prints "<tag> downscaled <what> capture to WxH (from
// WxH)"; always "[P5] Wrote reports/p5/<file>".
ChainResult<void> write_capped_capture(std::span<const uint8_t> image, uint32_t w, uint32_t h,
                                       const std::string& file, const std::string& tag, const std::string& what);

}  // namespace mervane::viewer
