/*
 * Loads the label glyph atlas. A PNG is decoded and uploaded as one RGBA texture. A metrics text
 * is scanned byte by byte for font sizes and for a glyphs object whose members map decimal code
 * points to small objects of pixel metrics. Glyph UVs are pixel rectangles divided by the image
 * size, so the metrics are parsed only once that size is known. measure_label_text sums the scaled
 * advances of the parsed glyphs.
 */
#include "labels/atlas.hpp"

#include <cmath>
#include <string>

#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "io/text_lines.hpp"
#include "util/image_decode.hpp"
#include "util/input_file.hpp"
#include "util/utf8.hpp"

namespace mervane {
namespace {

// 64 MiB cap on the metrics file passed to read_whole_file.
constexpr uint64_t kMaxMetricsBytes = 64ull << 20;

// "+65" and "65" read as 65; no minus, blanks or overflow.
std::optional<uint32_t> parse_code_point(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so a long run of digits stops before v itself could overflow.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The text strictly inside the glyphs object, or none when it is missing or
// never closed.
std::optional<std::string_view> glyphs_body(std::string_view text) {
  const size_t key = text.find("\"glyphs\"");
  if (key == std::string_view::npos) return std::nullopt;
  // The search starts after the 8 characters of the quoted key. Depth counting starts at this
  // brace, so the first brace that brings it back to zero closes the object.
  const size_t open = text.find('{', key + 8);
  if (open == std::string_view::npos) return std::nullopt;
  int64_t depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    else if (text[i] == '}' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return std::nullopt;
}

// A width, height or advance that is missing, unparsable or not finite.
std::optional<float> finite(std::optional<float> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

void read_glyphs(std::string_view body, uint32_t width, uint32_t height,
                 std::unordered_map<uint32_t, AtlasGlyph>& glyphs) {
  const float W = static_cast<float>(width);
  const float H = static_cast<float>(height);
  size_t pos = 0;
  while (pos < body.size()) {
    // Every attempt that starts at or before the same opening quote ends the
    // same way, so a failed attempt resumes right after that quote.
    const size_t q1 = body.find('"', pos);
    if (q1 == std::string_view::npos) break;
    const size_t q2 = body.find('"', q1 + 1);
    if (q2 == std::string_view::npos) break;
    pos = q1 + 1;
    // A quoted text that is not a code point, such as the key "x" inside a glyph object, is
    // skipped, and scanning resumes just after its opening quote.
    const auto cp = parse_code_point(body.substr(q1 + 1, q2 - q1 - 1));
    if (!cp) continue;
    // Later attempts would look for braces further on still: none can succeed.
    const size_t open = body.find('{', q2 + 1);
    if (open == std::string_view::npos) break;
    const size_t close = body.find('}', open + 1);
    if (close == std::string_view::npos) break;
    // The glyph object ends at the first closing brace, so its members are read only up to there.
    const std::string_view obj = body.substr(open, close - open + 1);
    const float x = scan_json_number(obj, "x").value_or(0.0f);
    const float y = scan_json_number(obj, "y").value_or(0.0f);
    AtlasGlyph g;
    g.code_point = *cp;
    g.w = finite(scan_json_number(obj, "w")).value_or(0.0f);
    g.h = finite(scan_json_number(obj, "h")).value_or(0.0f);
    g.ox = scan_json_number(obj, "ox").value_or(0.0f);
    g.oy = scan_json_number(obj, "oy").value_or(0.0f);
    // Without a finite advance, the glyph's width serves as its advance.
    g.adv = finite(scan_json_number(obj, "adv")).value_or(g.w);
    // Example: a 512x256 atlas with x 64, y 32, w 16, h 32 gives uv (0.125, 0.125, 0.15625, 0.25).
    g.uv = {x / W, y / H, (x + g.w) / W, (y + g.h) / H};
    // A code point that appears twice keeps the values of its last object.
    glyphs[*cp] = g;
    pos = close + 1;
  }
}

}  // namespace

std::optional<float> scan_json_number(std::string_view json, std::string_view key) {
  std::string pattern;
  pattern.reserve(key.size() + 2);
  pattern.append("\"").append(key).append("\"");
  const size_t p = json.find(pattern);
  if (p == std::string_view::npos) return std::nullopt;
  const size_t colon = json.find(':', p);
  if (colon == std::string_view::npos) return std::nullopt;
  const size_t begin = colon + 1;
  size_t end = json.find_first_of(",}", begin);
  if (end == std::string_view::npos) end = json.size();
  // The value ends at the first comma or closing brace, so a quoted or nested value does not parse
  // and yields none.
  return io::parse_f32(text::trim(json.substr(begin, end - begin)));
}

AtlasMetrics parse_atlas_metrics(std::string_view text, uint32_t width, uint32_t height) {
  AtlasMetrics m;
  m.font_size = scan_json_number(text, "font_size").value_or(m.font_size);
  m.line_height = scan_json_number(text, "line_height").value_or(m.line_height);
  m.baseline = scan_json_number(text, "baseline").value_or(m.baseline);
  if (auto body = glyphs_body(text)) read_glyphs(*body, width, height, m.glyphs);
  if (m.glyphs.empty()) {
    // Example: with the default font size 32, each of the 95 fallback glyphs is 19.2 wide,
    // advances 19.2, is 32 high, and shares the same placeholder uv.
    for (uint32_t cp = 32; cp <= 126; ++cp) {
      AtlasGlyph g;
      g.uv = {0.0f, 0.0f, 0.1f, 0.1f};
      g.code_point = cp;
      g.w = g.adv = 0.6f * m.font_size;
      g.h = m.font_size;
      m.glyphs[cp] = g;
    }
  }
  return m;
}

Result<LabelAtlas, std::string> load_label_atlas(WGPUDevice device, WGPUQueue queue, const std::string& png_path,
                                                 const std::string& metrics_path) {
  // The device limit, not the decoder's default, bounds the side: a PNG
  // beyond it is refused from its header, its pixels never decoded.
  DecodeLimits limits;
  limits.max_side = 1u << 20;
  auto file = read_whole_file(png_path, limits.max_file_bytes);
  if (!file) return "Failed to load atlas PNG: " + file.error().display();
  const uint32_t limit = gpu::device_limits(device).maxTextureDimension2D;
  const auto fits = [&](uint32_t w, uint32_t h) { return w <= limit && h <= limit; };
  auto size = png_header_size(*file);
  Rgba8Image image;
  // Without a header size the image is decoded anyway and the decoder's own limits decide. An
  // image whose header exceeds the device limit is not decoded, and its refusal is returned only
  // after the metrics file is read, so metrics errors come first.
  if (!size || fits(size->first, size->second)) {
    auto decoded = decode_image(*file, limits);
    if (!decoded) return "Failed to load atlas PNG: " + decoded.error();
    image = std::move(decoded).value();
    size = {image.width, image.height};
  }
  auto bytes = read_whole_file(metrics_path, kMaxMetricsBytes);
  if (!bytes) return "Failed to read metrics JSON: " + bytes.error().display();
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!text::valid_utf8(text)) return std::string("Failed to read metrics JSON: stream did not contain valid UTF-8");

  // size is the header size for a refused image and the decoded size otherwise.
  const auto [w, h] = *size;
  if (!fits(w, h))
    return "label atlas " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the device limit " +
           std::to_string(limit);

  LabelAtlas atlas;
  auto texture = gpu::create_texture(device, {.label = "msdf_atlas", .width = w, .height = h,
                                              .format = WGPUTextureFormat_RGBA8Unorm,
                                              .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!texture) return std::move(texture).error().message;
  auto view = gpu::create_view(texture->get(), "msdf_atlas");
  if (!view) return std::move(view).error().message;
  // Row pitch is w * 4 bytes: tightly packed RGBA8 rows.
  auto written = gpu::write_texture_2d(device, queue, texture->get(), image.pixels.data(), image.pixels.size(),
                                       w * 4, w, h);
  if (!written) return std::move(written).error().message;
  atlas.texture = std::move(texture).value();
  atlas.view = std::move(view).value();
  // Only the metrics part of the atlas is assigned, leaving the texture and view just stored in
  // place.
  static_cast<AtlasMetrics&>(atlas) = parse_atlas_metrics(text, w, h);
  return atlas;
}

std::pair<float, float> measure_label_text(const AtlasMetrics& atlas, std::string_view text, float size) {
  float width = 0.0f;
  float tallest = 0.0f;
  if (!text.empty()) {
    // Example: font_size 32 and size 16 give scale 0.5, so a glyph with adv 20 and h 30 adds 10 to
    // the width and raises tallest to 15; the height returned is max(16, 15) = 16.
    const float scale = size / atlas.font_size;
    for (size_t i = 0; i < text.size();) {
      size_t len = 0;
      // decode_at stores the byte length of the character in len, which advances i.
      const uint32_t cp = text::decode_at(text, i, len);
      i += len;
      if (auto it = atlas.glyphs.find(cp); it != atlas.glyphs.end()) {
        width += it->second.adv * scale;
        tallest = std::fmax(tallest, it->second.h * scale);
      } else if (cp == 0x20) {
        width += 0.3f * size;
      }
    }
  }
  return {width, std::fmax(size, tallest)};
}

}  // namespace mervane
