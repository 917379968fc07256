/*
 * Turns a tile id into samples, either by filling a path template and decoding the image file it
 * names or by evaluating closed-form functions at world positions. The two file readers share
 * format_of and read_tile_file to pick the codec and load the bytes, and resample only when the
 * decoded size differs from the requested one. The synthetic readers place every sample through
 * for_each_sample and never touch the file system.
 */
#include "terrain/stream/tile_reader.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "util/image_decode.hpp"
#include "util/image_resize.hpp"
#include "util/input_file.hpp"
#include "util/saturate.hpp"

namespace mervane::terrain {
namespace {

// Tile files are small; a generous cap still refuses a mistaken huge file.
const DecodeLimits kTileLimits{.max_side = 8192, .max_pixels = 8192ull * 8192, .max_file_bytes = 256ull << 20};

void replace_all(std::string& text, std::string_view what, const std::string& with) {
  // Searching resumes after the inserted text, so a replacement containing the pattern is not
  // rescanned; "{x}_{x}" with x = 5 becomes "5_5".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The codec chosen by the extension, compared without regard to case.
std::optional<ImageFormat> format_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory name, so "tiles.v2/a" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  // Lower-casing lets "A.PNG" and "a.JPEG" match.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "png" || ext == "apng") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return ImageFormat::Jpeg;
  return std::nullopt;
}

Result<std::vector<uint8_t>, std::string> read_tile_file(const std::string& path, ImageFormat& format) {
  auto f = format_of(path);
  if (!f) return "unsupported tile file extension: '" + path + "'";
  format = *f;
  auto bytes = read_whole_file(path, kTileLimits.max_file_bytes);
  if (!bytes) return "cannot read '" + path + "': " + bytes.error().display();
  return std::move(bytes).value();
}

class HeightFileReader final : public HeightReader {
 public:
  HeightFileReader(std::string t, float scale, float offset) : template_(std::move(t)), scale_(scale), offset_(offset) {}

  // Bounds and extents are unused: the file named by the id alone gives the tile.
  Result<std::vector<float>, std::string> read_tile(const std::array<float, 4>&, float, float, const TileId& id,
                                                    uint32_t width, uint32_t height) const override {
    const std::string path = tile_path(template_, id);
    ImageFormat format{};
    auto bytes = read_tile_file(path, format);
    if (!bytes) return std::move(bytes).error();
    auto image = decode_image_rgba16(*bytes, format, kTileLimits);
    if (!image) return "cannot decode '" + path + "': " + image.error();
    const std::vector<uint16_t> luma = rec709_luma16(*image);
    std::vector<float> v(luma.begin(), luma.end());
    if (image->width != width || image->height != height)
      v = resize_triangle(v, image->width, image->height, 1, width, height, 65535.0f);
    // Normalizes to 0..1, then maps linearly: with scale 100 and offset -50, luma 0 gives -50 and
    // 65535 gives 50.
    for (float& h : v) h = h / 65535.0f * scale_ + offset_;
    return v;
  }

 private:
  std::string template_;
  float scale_, offset_;
};

class OverlayFileReader final : public OverlayReader {
 public:
  explicit OverlayFileReader(std::string t) : template_(std::move(t)) {}

  Result<std::vector<uint8_t>, std::string> read_tile(const std::array<float, 4>&, float, float, const TileId& id,
                                                      uint32_t width, uint32_t height) const override {
    const std::string path = tile_path(template_, id);
    ImageFormat format{};
    auto bytes = read_tile_file(path, format);
    if (!bytes) return std::move(bytes).error();
    auto image = decode_image_as(*bytes, format, kTileLimits);
    if (!image) return "cannot decode '" + path + "': " + image.error();
    // A file of the requested size is returned byte for byte, without the float round trip.
    if (image->width == width && image->height == height) return std::move(image->pixels);
    // Otherwise all four channels go through float for the resample and are converted back to
    // bytes.
    const std::vector<float> wide(image->pixels.begin(), image->pixels.end());
    const std::vector<float> sized = resize_triangle(wide, image->width, image->height, 4, width, height, 255.0f);
    return std::vector<uint8_t>(sized.begin(), sized.end());
  }

 private:
  std::string template_;
};

// Calls f(i, j, wx, wy) for every sample, row by row, in single precision.
template <class F>
void for_each_sample(const std::array<float, 4>& bounds, float extent_x, float extent_y, const TileId& id,
                     uint32_t width, uint32_t height, F&& f) {
  // Capping the level at 127 keeps 2^lod finite in float; lod 3 gives n = 8, so a 1000-wide extent
  // makes 125-wide tiles.
  const float n = std::ldexp(1.0f, static_cast<int>(std::min(id.lod, 127u)));
  const float tw = extent_x / n, th = extent_y / n;
  // Only the minimum corner of bounds is read: tile (3, 5, 2) starts at bounds[0] + 625 in x and
  // bounds[1] + 250 in y.
  const float x0 = bounds[0] + static_cast<float>(id.x) * tw, y0 = bounds[1] + static_cast<float>(id.y) * th;
  const float x1 = x0 + tw, y1 = y0 + th;
  // A one-sample side sits on the tile's minimum edge.
  auto at = [](uint32_t k, uint32_t n) { return n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f; };
  for (uint32_t j = 0; j < height; ++j) {
    const float wy = y0 + at(j, height) * (y1 - y0);
    // With width 64, sample i sits at fraction i / 63, so samples 0 and 63 land exactly on x0 and
    // x1.
    for (uint32_t i = 0; i < width; ++i) f(i, j, x0 + at(i, width) * (x1 - x0), wy);
  }
}

class HeightSynthReader final : public HeightReader {
 public:
  Result<std::vector<float>, std::string> read_tile(const std::array<float, 4>& bounds, float ex, float ey,
                                                    const TileId& id, uint32_t width,
                                                    uint32_t height) const override {
    std::vector<float> out;
    // Reserving the full count lets the row-by-row push_backs fill a row-major buffer without
    // reallocating.
    out.reserve(size_t(width) * height);
    for_each_sample(bounds, ex, ey, id, width, height, [&](uint32_t, uint32_t, float wx, float wy) {
      // Values stay within -20..20.
      out.push_back(10.0f * std::sin(0.1f * wx) + 10.0f * std::cos(0.1f * wy));
    });
    return out;
  }
};

uint8_t clamp8(float v) { return saturating_cast<uint8_t>(v); }

class OverlaySynthReader final : public OverlayReader {
 public:
  Result<std::vector<uint8_t>, std::string> read_tile(const std::array<float, 4>& bounds, float ex, float ey,
                                                      const TileId& id, uint32_t width,
                                                      uint32_t height) const override {
    std::vector<uint8_t> out;
    // Four bytes per sample, in R, G, B, A order.
    out.reserve(size_t(width) * height * 4);
    for_each_sample(bounds, ex, ey, id, width, height, [&](uint32_t, uint32_t, float wx, float wy) {
      // Each colour channel is (sin or cos) * 0.5 + 0.5 scaled by 255, so it lies in 0..255 before
      // the cast.
      out.push_back(clamp8((std::sin(0.01f * wx) * 0.5f + 0.5f) * 255.0f));
      out.push_back(clamp8((std::cos(0.01f * wy) * 0.5f + 0.5f) * 255.0f));
      out.push_back(clamp8((std::sin(0.02f * wx + 0.02f * wy) * 0.5f + 0.5f) * 255.0f));
      // Alpha is always opaque.
      out.push_back(255);
    });
    return out;
  }
};

}  // namespace

std::string tile_path(const std::string& path_template, const TileId& id) {
  std::string path = path_template;
  // Placeholders are replaced in this order, so "tiles/{lod}/{x}_{y}.png" with lod 3, x 5, y 2
  // becomes "tiles/3/5_2.png".
  replace_all(path, "{lod}", std::to_string(id.lod));
  replace_all(path, "{x}", std::to_string(id.x));
  replace_all(path, "{y}", std::to_string(id.y));
  return path;
}

// The template is kept unexpanded; each read_tile expands it for its own tile.
std::shared_ptr<const HeightReader> make_height_file_reader(std::string path_template, float scale, float offset) {
  return std::make_shared<HeightFileReader>(std::move(path_template), scale, offset);
}

std::shared_ptr<const OverlayReader> make_overlay_file_reader(std::string path_template) {
  return std::make_shared<OverlayFileReader>(std::move(path_template));
}

std::shared_ptr<const HeightReader> make_height_synth_reader() { return std::make_shared<HeightSynthReader>(); }

std::shared_ptr<const OverlayReader> make_overlay_synth_reader() { return std::make_shared<OverlaySynthReader>(); }

}  // namespace mervane::terrain
