#pragma once
// Radiance HDR (RGBE) images: the text header, the resolution line and
// run-length or flat scanlines, decoded to linear RGB floats.
//
//   auto img = formats::load_hdr("sky.hdr");
//   if (!img) return "Failed to load HDR file: " + img.error().display();
//   img->data[3 * (y * img->width + x)]   // red of pixel (x, y), row 0 on top
//
// Content that breaks the format is a RenderError of kind Upload, failures to
// open or read the file (a file that ends early included) of kind Io. Header
// lines are capped at kHdrMaxHeaderLine bytes, and a declared size that needs
// more than kHdrEagerBytes of pixel memory is refused when the rest of the
// file cannot hold it, before that memory is taken.
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::formats {

struct HdrImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> data;  // width * height * 3 values, first scanline first
};

inline constexpr size_t kHdrMaxHeaderLine = 65536;
inline constexpr uint64_t kHdrEagerBytes = 64ull << 20;

Result<HdrImage> load_hdr(const std::string& path);

}  // namespace mervane::formats
