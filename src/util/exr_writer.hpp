#pragma once
// OpenEXR writing: named 32-bit float planes become the channels of a
// single-part tiled file (64x64 tiles, run-length compression, random line
// order, data and display window (0, 0)..(width - 1, height - 1)). The file
// is written through a temporary file in the same folder and renamed over
// the target only when complete.
//
//   auto names = exr_channel_names("normal", 3);   // normal.X/Y/Z, linear clear
//   write_exr_rgba(path, w, h, floats, "beauty");   // beauty.R/G/B/A, A linear
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error_chain.hpp"

namespace mervane {

struct ExrChannel {
  std::string name;            // UTF-8; characters up to U+00FF, stored one byte each
  std::vector<float> samples;  // width x height, rows top to bottom
  bool linear = false;         // the channel list's linear-quantisation flag
};

// (name, linear) pairs for 1, 3 or 4 channels from a prefix (trimmed of
// surrounding whitespace): "depth" -> depth.Z; "normal" -> normal.X/Y/Z;
// others -> prefix, prefix.R/G/B or prefix.R/G/B/A.
Result<std::vector<std::pair<std::string, bool>>, std::string> exr_channel_names(std::string_view prefix,
                                                                                 size_t channels);

ChainResult<void> write_exr_channels(const std::string& path, uint32_t width, uint32_t height,
                                     std::vector<ExrChannel> channels);

// Interleaved front ends: 4, 3 and 1 floats per pixel.
ChainResult<void> write_exr_rgba(const std::string& path, uint32_t width, uint32_t height,
                                 std::span<const float> data, std::string_view prefix);
ChainResult<void> write_exr_rgb(const std::string& path, uint32_t width, uint32_t height,
                                std::span<const float> data, std::string_view prefix);
ChainResult<void> write_exr_scalar(const std::string& path, uint32_t width, uint32_t height,
                                   std::span<const float> data, std::string_view prefix);

// Whitespace trimmed from both ends (the prefix rule above).
std::string_view trim_whitespace(std::string_view text);

}  // namespace mervane
