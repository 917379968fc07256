/*
 * Chooses a snapshot's size, checks its memory cost and writes the finished texture to a PNG. A
 * request comes from snapshot_request or, once, from auto_snapshot_path. resolve_snapshot_request
 * picks the size, fitted to the device's texture and buffer limits and, for an explicit size, to
 * the pixel budget. admit_snapshot_size rejects sizes over the memory budget, and
 * create_snapshot_target makes the texture that is drawn into. write_pending_snapshot reads
 * snapshot_texture back and clears both the texture and the request.
 */
#include "viewer/main_loop/snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"
#include "util/png_writer.hpp"
#include "util/saturate.hpp"
#include "viewer/init.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {

namespace {

std::string size_text(SnapshotSize s) { return std::to_string(s.first) + "x" + std::to_string(s.second); }

uint32_t scaled_side(uint32_t side, double factor) {
  // Floors the scaled side and never returns less than 1; saturating_cast keeps a huge product
  // from wrapping.
  return std::max(1u, saturating_cast<uint32_t>(std::floor(static_cast<double>(side) * factor)));
}

// Each row of width x 4 bytes is padded by padded_bytes_per_row and then multiplied by the height,
// giving the readback buffer's size.
uint64_t readback_bytes(SnapshotSize s) { return padded_bytes_per_row(uint64_t{s.first} * 4) * s.second; }

std::optional<SnapshotSize> explicit_size(const Viewer& v) {
  if (v.config.snapshot_width && v.config.snapshot_height)
    return SnapshotSize{*v.config.snapshot_width, *v.config.snapshot_height};
  return std::nullopt;
}

Result<SnapshotSize, std::string> checked(SnapshotSize s) {
  // A zero side is refused with the size in its text, for example "(got 0x600)".
  if (s.first == 0 || s.second == 0) return "snapshot size must be positive (got " + size_text(s) + ")";
  return s;
}

}  // namespace

SnapshotSize reduce_to_pixel_budget(SnapshotSize size) {
  const uint64_t pixels = uint64_t{size.first} * size.second;
  if (pixels <= kSnapshotPixelBudget) return size;
  // Double precision: in single precision a size just above the budget
  // rounds to a factor of 1 and keeps its size.
  const double f = std::sqrt(static_cast<double>(kSnapshotPixelBudget) / static_cast<double>(pixels));
  // Each side is scaled by the square root, so the area drops by the full ratio: at four times the
  // budget f = 0.5, and 4000x3000 becomes 2000x1500.
  return {scaled_side(size.first, f), scaled_side(size.second, f)};
}

SnapshotSize fit_snapshot_to_device(SnapshotSize size, uint32_t max_side, uint64_t max_buffer) {
  const uint32_t longest = std::max(size.first, size.second);
  // The longest side is brought down to max_side with the aspect kept: 16384x4096 with max_side
  // 8192 gives f = 0.5 and 8192x2048. The min stops rounding from landing past the limit.
  if (longest > max_side) {
    const double f = static_cast<double>(max_side) / static_cast<double>(longest);
    size = {std::min(scaled_side(size.first, f), max_side), std::min(scaled_side(size.second, f), max_side)};
  }
  // Shrinks until the padded readback fits the buffer limit or the size reaches 1x1, where the
  // loop stops even if it still does not fit.
  while (readback_bytes(size) > max_buffer && (size.first > 1 || size.second > 1)) {
    const double f = std::sqrt(static_cast<double>(max_buffer) / static_cast<double>(readback_bytes(size)));
    SnapshotSize next{scaled_side(size.first, f), scaled_side(size.second, f)};
    // When flooring leaves the size unchanged, each side drops by one (not below 1), so every pass
    // makes progress.
    if (next == size) next = {std::max(1u, size.first - 1), std::max(1u, size.second - 1)};
    size = next;
  }
  return size;
}

namespace {

SnapshotSize fit_to(const Viewer& v, SnapshotSize s) {
  const WGPULimits limits = gpu::device_limits(v.device.get());
  return fit_snapshot_to_device(s, limits.maxTextureDimension2D, limits.maxBufferSize);
}

}  // namespace

Result<SnapshotSize, std::string> requested_snapshot_size(const Viewer& v) {
  auto size = checked(explicit_size(v).value_or(SnapshotSize{v.surface_config.width, v.surface_config.height}));
  if (!size) return size;
  return fit_to(v, *size);
}

std::optional<SnapshotSize> resolve_snapshot_request(Viewer& v) {
  // The automatic path fires only when no request is pending, and auto_snapshot_done keeps it from
  // firing a second time.
  if (!v.snapshot_request && !v.auto_snapshot_done && v.auto_snapshot_path) {
    v.snapshot_request = *v.auto_snapshot_path;
    v.auto_snapshot_done = true;
    print_line(stderr, "[viewer-debug] auto snapshot requested: " + *v.auto_snapshot_path);
  }
  if (!v.snapshot_request) return std::nullopt;
  const auto requested = explicit_size(v);
  auto size = checked(requested.value_or(SnapshotSize{v.surface_config.width, v.surface_config.height}));
  if (!size) {
    print_line(stderr, "Snapshot failed: " + size.error());
    v.snapshot_request.reset();
    return std::nullopt;
  }
  // Fitted first: a size the device cannot hold is announced at the size
  // the producers make it (the budget then only shrinks what still exceeds it).
  const SnapshotSize fitted = fit_to(v, *size);
  // Only an explicit size is held to the pixel budget; the window size is used as fitted.
  const SnapshotSize s = requested ? reduce_to_pixel_budget(fitted) : fitted;
  // Announced only when the result differs from the window size.
  if (s != SnapshotSize{v.surface_config.width, v.surface_config.height})
    print_line(stderr, "[viewer] Snapshot requested at " + size_text(s) + " (window: " +
                           std::to_string(v.surface_config.width) + "x" + std::to_string(v.surface_config.height) +
                           ")");
  return s;
}

uint64_t snapshot_peak_bytes(SnapshotSize size, uint32_t extra_per_pixel) {
  const uint64_t pixels = uint64_t{size.first} * size.second;
  const uint64_t png_row = uint64_t{size.first} * 4 + 1;  // a filter byte leads each row
  // The peak is the target texture with the extra per-pixel bytes, plus the padded readback, the
  // tight RGBA copy, and two PNG rows with their filter bytes.
  return pixels * (4 + uint64_t{extra_per_pixel}) + readback_bytes(size) + pixels * 4 + 2 * png_row;
}

bool admit_snapshot_size(Viewer& v, SnapshotSize size, uint32_t extra_per_pixel) {
  const uint64_t bytes = snapshot_peak_bytes(size, extra_per_pixel);
  if (bytes <= kSnapshotMemoryBudget) return true;
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // Rounded up to whole MiB, so one byte over 3 MiB reads as 4 MiB.
  print_line(stderr, "Snapshot failed: a " + size_text(size) + " snapshot needs " +
                         std::to_string((bytes + kMiB - 1) / kMiB) + " MiB, above the " +
                         std::to_string(kSnapshotMemoryBudget / kMiB) + " MiB snapshot memory budget");
  v.snapshot_request.reset();
  v.snapshot_texture = {};  // nothing is written for the cleared request
  return false;
}

void swap_bgra_to_rgba(std::span<uint8_t> pixels) {
  // Swaps bytes 0 and 2 of each pixel; a trailing partial pixel is left untouched.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

void write_pending_snapshot(Viewer& v) {
  // Moved out first, so the viewer holds no texture on any of the returns below.
  gpu::Texture texture = std::move(v.snapshot_texture);
  v.snapshot_texture = {};
  if (!texture) return;
  // Without a request path, the default file name is used.
  const std::string path = v.snapshot_request.value_or("snapshot.png");
  const uint32_t width = wgpuTextureGetWidth(texture.get());
  const uint32_t height = wgpuTextureGetHeight(texture.get());
  const WGPUTextureFormat format = wgpuTextureGetFormat(texture.get());
  auto fail = [&](const std::string& reason) {
    print_line(stderr, "Snapshot failed: " + reason);
    v.snapshot_request.reset();
  };
  const bool bgra = format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
  const bool rgba = format == WGPUTextureFormat_RGBA8Unorm || format == WGPUTextureFormat_RGBA8UnormSrgb;
  if (!bgra && !rgba)
    return fail("snapshot only supports RGBA8/BGRA8 surfaces (got " + gpu::texture_format_name(format) + ")");
  auto pixels = read_texture_tight(v.device.get(), v.queue.get(), texture.get(), width, height, format);
  if (!pixels) return fail("readback failed");
  if (bgra) swap_bgra_to_rgba(*pixels);
  // Alpha is set to 255 for every pixel, so the PNG is opaque whatever the texture's alpha held.
  for (size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  // The writer's own message follows on a line of its own, so a full disk
  // and a missing folder read differently.
  if (auto written = write_png_rgba8(path, *pixels, width, height, PngCompression::Fast, PngFilter::None); !written)
    return fail("failed to write PNG\n" + written.error().chain());
  print_line(stdout, "Saved snapshot to " + path);
  // The request is cleared on success as well as on every failure above, so each request writes at
  // most once.
  v.snapshot_request.reset();
}

gpu::Expected<SnapshotTarget> create_snapshot_target(const Viewer& v, const std::string& label, SnapshotSize size) {
  // Made in the surface format, which write_pending_snapshot accepts only as RGBA8 or BGRA8;
  // CopySrc allows the readback and RenderAttachment allows drawing into it.
  auto texture = gpu::create_texture(v.device.get(), {.label = label,
                                                      .width = size.first,
                                                      .height = size.second,
                                                      .format = v.surface_config.format,
                                                      .usage = WGPUTextureUsage_CopySrc |
                                                               WGPUTextureUsage_RenderAttachment});
  if (!texture) return texture.error();
  auto view = gpu::create_view(texture->get(), label + ".view");
  if (!view) return view.error();
  return SnapshotTarget{std::move(*texture), std::move(*view)};
}

}  // namespace mervane::viewer
