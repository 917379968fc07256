/*
 * Helpers the captures call between rendering and reporting. composite_view guards its readback
 * against a mismatch between the G-buffer size (manager_size) and the surface size (capture_size).
 * tile_grid packs equal RGBA8 tiles into one image, and write_full_capture stores it as a PNG in
 * the folder that ensure_report_dir creates.
 */
#include "viewer/gi_verification/captures/common.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "gi_verification/meta.hpp"
#include "gi_verification/metrics.hpp"
#include "util/png_writer.hpp"
#include "viewer/gi_verification/gi_composite.hpp"
#include "viewer/gi_verification/gi_reexec.hpp"
#include "viewer/gi_verification/image_limit.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

std::pair<uint32_t, uint32_t> capture_size(const Viewer& v) {
  // A minimised 0 x 600 surface gives 1 x 600, so neither side is ever zero.
  return {std::max(v.surface_config.width, 1u), std::max(v.surface_config.height, 1u)};
}

ChainResult<void> ensure_report_dir() {
  std::error_code ec;
  // The error_code form reports failure instead of throwing; an existing folder is not an error.
  std::filesystem::create_directories(std::string(p5::kP5ReportDir), ec);
  if (ec) return ErrorChain("create directory " + std::string(p5::kP5ReportDir), ec.message());
  return {};
}

ChainResult<std::vector<uint8_t>> composite_view(Viewer& v, WGPUTextureView color, uint32_t mode, uint32_t w,
                                                 uint32_t h) {
  if (!v.effects) return ErrorChain(kGiManagerUnavailable);
  // The composite is drawn at the surface size (a zero side counts as 1);
  // should it disagree with the capture (a resize in between), the capture
  // fails rather than read past an image.
  const auto [sw, sh] = capture_size(v);
  if (sw != w || sh != h)
    return ErrorChain("composite is " + std::to_string(sw) + "x" + std::to_string(sh) + ", capture needs " +
                      std::to_string(w) + "x" + std::to_string(h));
  auto r = viewer_composite_request(v, v.effects->gbuffer.depth_view.get(), color, w, h, composite_far(v));
  if (!r) return r.error();
  r->mode = mode;
  return composite_offscreen_readback(*r);
}

std::pair<uint32_t, uint32_t> manager_size(const Viewer& v) {
  // Without a manager the size is 0 x 0, which composite_view refuses because the capture size is
  // at least 1 x 1.
  if (!v.effects) return {0, 0};
  return {v.effects->gbuffer.config.width, v.effects->gbuffer.config.height};
}

std::vector<uint8_t> tile_grid(std::span<const std::vector<uint8_t>> tiles, uint32_t columns, uint32_t rows,
                               uint32_t w, uint32_t h) {
  const size_t row_bytes = size_t(w) * 4, out_row = row_bytes * columns;
  std::vector<uint8_t> out(out_row * h * rows, 0);
  // Only the first columns x rows tiles are placed; with 3 columns, tile 4 lands at column 1, row
  // 1.
  for (size_t k = 0; k < tiles.size() && k < size_t(columns) * rows; ++k) {
    const size_t col = k % columns, row = k / columns;
    const std::vector<uint8_t>& t = tiles[k];
    // A tile shorter than w x h copies only its complete rows; the rest of its cell stays zero.
    for (uint32_t y = 0; y < h && (y + 1) * row_bytes <= t.size(); ++y)
      std::memcpy(&out[(row * h + y) * out_row + col * row_bytes], &t[y * row_bytes], row_bytes);
  }
  return out;
}

ChainResult<std::string> write_full_capture(std::span<const uint8_t> image, uint32_t w, uint32_t h,
                                            const std::string& file) {
  const std::string path = std::string(p5::kP5ReportDir) + "/" + file;
  if (auto s = write_png_rgba8(path, image, w, h, PngCompression::Default, PngFilter::Adaptive); !s) return s.error();
  return path;
}

}  // namespace mervane::viewer
