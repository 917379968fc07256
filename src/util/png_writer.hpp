#pragma once
// The PNG writer for rendered images: 8-bit RGBA, rows top to bottom, written
// as they are (no conversion). The file holds IHDR (colour type 6, bit depth
// 8, no interlacing), IDAT and IEND only. It is written through a temporary
// file in the same folder, so a failed write leaves any old file intact.
#include <cstdint>
#include <span>
#include <string>

#include "util/error_chain.hpp"

namespace mervane {

enum class PngCompression { Default, Fast, Best };
enum class PngFilter { None, Sub, Up, Average, Paeth, Adaptive };

// Errors, in the order checked: "image dimensions overflow when computing
// buffer size"; "PNG writer requires tight RGBA8 buffer: expected <n> bytes,
// got <m>"; "failed to encode RGBA8 PNG" for a zero width or height (before
// any file is touched); "failed to create output PNG at <path>" with the
// operating system's error as cause (the file could not be created or could
// not replace the old one); "failed to encode RGBA8 PNG" with the codec's
// error as cause.
ChainResult<void> write_png_rgba8(const std::string& path, std::span<const uint8_t> rgba, uint32_t width,
                                  uint32_t height, PngCompression compression, PngFilter filter);

}  // namespace mervane
