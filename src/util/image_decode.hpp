#pragma once
// Decoding image files (PNG, JPEG) into 8-bit RGBA, the format told by the
// content, not the file name. Every reader of outside images goes through
// here.
//
// The size in the header is checked before any pixel memory is allocated:
// against the caller's limits, and against the length of the data (a few
// bytes cannot hold a large image), so hostile or damaged files give an
// error, never a huge allocation.
//
//   auto img = decode_image_file(path);           // DecodeLimits{} by default
//   if (!img) log::warn(target, "cannot read ", path, ": ", img.error());
//   use(img->width, img->height, img->pixels);
//
// Conversions: palette and grey expand to RGB, 16-bit samples are scaled to
// 8 bits (rounded), a missing alpha channel becomes 255, PNG transparency
// chunks become alpha; CMYK JPEGs convert with r = (255 - c)(255 - k) / 255.
// No gamma or colour-profile correction is applied.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "util/rgba8_image.hpp"

namespace mervane {

enum class ImageFormat { Png, Jpeg };

struct DecodeLimits {
  uint32_t max_side = 16384;                // texels per side
  uint64_t max_pixels = 8192ull * 8192;     // width x height
  uint64_t max_file_bytes = 256ull << 20;   // decode_image_file only
};

// The format from the leading signature bytes, or none.
std::optional<ImageFormat> detect_image_format(std::span<const uint8_t> bytes);

// The width and height in a PNG's header (its first chunk, IHDR), or none
// when `bytes` does not begin with a PNG signature and that chunk. Nothing is
// decoded: a caller can refuse a size before paying for its pixels.
std::optional<std::pair<uint32_t, uint32_t>> png_header_size(std::span<const uint8_t> bytes);

// Errors are texts: "The image format could not be determined", or the
// codec's name and its message: "PNG: image of 20000x20000 exceeds the
// decoding limit (16384 per side, 67108864 pixels)", "JPEG: image data of 90
// bytes is too short for a 4000x4000 image", "PNG: IDAT: invalid distance too
// far back", "JPEG: Premature end of JPEG file".
Result<Rgba8Image, std::string> decode_image(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

// Decodes `bytes` as the format the caller chose (a file name's extension),
// without looking at the signature first.
Result<Rgba8Image, std::string> decode_image_as(std::span<const uint8_t> bytes, ImageFormat format,
                                                const DecodeLimits& limits = {});

// 16 bits per channel, native byte order, rows top to bottom.
struct Rgba16Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint16_t> pixels;  // width * height * 4 samples
};

// The same conversions at 16 bits for a format the caller chose: 16-bit PNG
// samples are kept, 8-bit samples become v x 257 (JPEG always); a missing
// alpha becomes 65535.
Result<Rgba16Image, std::string> decode_image_rgba16(std::span<const uint8_t> bytes, ImageFormat format,
                                                     const DecodeLimits& limits = {});

// Rec. 709 luma (0.2126 R + 0.7152 G + 0.0722 B, rounded), alpha dropped;
// grey pixels keep their value exactly.
std::vector<uint16_t> rec709_luma16(const Rgba16Image& image);

// Reads the file (regular files only, at most limits.max_file_bytes) and
// decodes it; an I/O error gives the system's text ("No such file or
// directory (os error 2)").
Result<Rgba8Image, std::string> decode_image_file(const std::string& path, const DecodeLimits& limits = {});

}  // namespace mervane
