#pragma once
// The glyph atlas of the viewer's labels: an RGBA image on the GPU and a
// glyph table read from a metrics text, plus the measurement of a label text.
//
// The metrics text is read with a byte-level scanner, not a JSON parser: it
// accepts text a parser would refuse, and what it reads is pinned by callers.
//
//   auto atlas = load_label_atlas(device, queue, "atlas.png", "atlas.json");
//   if (!atlas) log("[label] failed to load atlas: ", atlas.error());
//   else manager.atlas = std::move(atlas).value();
//   auto [w, h] = measure_label_text(manager.atlas, "Summit", style.size);
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane {

struct AtlasGlyph {
  std::array<float, 4> uv{};  // left, top, right, bottom, normalised
  uint32_t code_point = 0;
  // Atlas pixels: width, height, x and y offset, horizontal advance.
  float w = 0;
  float h = 0;
  float ox = 0;
  float oy = 0;
  float adv = 0;
};

// The glyph metrics of an atlas, read from its metrics text.
struct AtlasMetrics {
  float font_size = 32.0f;  // size at which the glyph metrics were made
  float line_height = 40.0f;
  float baseline = 32.0f;
  std::unordered_map<uint32_t, AtlasGlyph> glyphs;
};

struct LabelAtlas : AtlasMetrics {
  gpu::Texture texture;  // "msdf_atlas", Rgba8Unorm; absent until a load succeeds
  gpu::TextureView view;
};

// The number after the first occurrence of "<key>" and the colon after it,
// up to the next ',' or '}' (or the end), trimmed and read as a decimal
// float rounded to f32 (inf, infinity and nan in any case accepted); none
// when the key, the colon or a number is missing.
std::optional<float> scan_json_number(std::string_view json, std::string_view key);

// Reads font sizes and glyphs from a metrics text for an atlas image of
// width x height; missing or unreadable values take their defaults, and
// without any glyph the printable ASCII range gets fallback glyphs.
AtlasMetrics parse_atlas_metrics(std::string_view text, uint32_t width, uint32_t height);

// Decodes the PNG, reads the metrics file and uploads the image as the
// texture "msdf_atlas" on `device`. Errors: "Failed to load atlas PNG: ...",
// "Failed to read metrics JSON: ...", "label atlas WxH exceeds the device
// limit N", or the GPU layer's message for a refused upload.
Result<LabelAtlas, std::string> load_label_atlas(WGPUDevice device, WGPUQueue queue, const std::string& png_path,
                                                 const std::string& metrics_path);

// (width, height) of `text` at `size` pixels: glyph advances scaled by
// size / font_size, 0.3 x size per space without a glyph, nothing for other
// missing characters; height at least `size`. Allocates nothing.
std::pair<float, float> measure_label_text(const AtlasMetrics& atlas, std::string_view text, float size);

}  // namespace mervane
