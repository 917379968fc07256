/*
 * Flattens the visible overlay layers on the CPU into one RGBA8 image of the terrain's size and
 * uploads it into the stack's composite texture. composite_layer samples each layer bilinearly
 * through axis and texel inside its extent, and blend mixes each sample into the output pixel.
 * build_overlay_composite runs only when the stack is dirty or the size changed, and it clears
 * dirty only after a successful upload.
 */
#include "viewer/terrain/overlay/stack/composite.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "gpu/resources.hpp"
#include "util/saturate.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/params.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

using Rgba = std::array<float, 4>;

float clamp01(float v) { return clampf(v, 0.0f, 1.0f); }

Rgba texel(const OverlayStackLayer& l, uint32_t x, uint32_t y) {
  // Texel (x, y) starts at byte (y·width + x)·4. Bytes past the end of the buffer read as 0, i.e.
  // transparent black.
  const size_t at = (static_cast<size_t>(y) * l.width + x) * 4;
  Rgba t{};
  for (size_t c = 0; c < 4; ++c) t[c] = at + c < l.pixels.size() ? l.pixels[at + c] / 255.0f : 0.0f;
  return t;
}

// Texel coordinate, its clamped neighbour and the fraction between them.
struct Axis {
  uint32_t i0, i1;
  float f;
};

// Maps n within lo..hi onto texels 0..size-1. For example, n 0.5, lo 0, hi 1 and size 4 give u =
// 1.5, so i0 is 1, i1 is 2 and f is 0.5. If hi equals lo, the 0/0 is NaN, which clamp01 turns into
// 0.
Axis axis(float n, float lo, float hi, uint32_t size) {
  const float last = size > 0 ? static_cast<float>(size - 1) : 0.0f;
  const float u = clamp01((n - lo) / (hi - lo)) * last;
  const uint32_t i0 = saturating_cast<uint32_t>(std::floor(u));
  // At the last texel i1 stays equal to i0, so sampling never reads past the image edge.
  const uint32_t i1 = std::min(i0 + 1, size > 0 ? size - 1 : 0);
  return {i0, i1, u - std::trunc(u)};
}

// Normal blending is the over operator for both colour and alpha. Multiply and Overlay move the
// colour toward d·s or the overlay curve by a, and keep the larger alpha instead of accumulating
// it. For example, Normal red at a 0.5 over transparent blue gives colour about (0.5, 0, 0.5) and
// alpha 0.5.
void blend(uint8_t* out, const Rgba& s, float a, OverlayBlend mode) {
  Rgba d;
  for (int c = 0; c < 4; ++c) d[c] = out[c] / 255.0f;
  Rgba r;
  switch (mode) {
    case OverlayBlend::Normal:
      for (int c = 0; c < 3; ++c) r[c] = s[c] * a + d[c] * (1.0f - a);
      r[3] = d[3] + a * (1.0f - d[3]);
      break;
    case OverlayBlend::Multiply:
      for (int c = 0; c < 3; ++c) r[c] = d[c] * (1.0f - a) + a * (s[c] * d[c]);
      r[3] = std::max(a, d[3]);
      break;
    case OverlayBlend::Overlay:
      for (int c = 0; c < 3; ++c) {
        // Dark destinations multiply and light ones screen, so s 0.5 leaves d unchanged on both
        // branches.
        const float b = d[c] < 0.5f ? 2.0f * d[c] * s[c] : 1.0f - 2.0f * (1.0f - d[c]) * (1.0f - s[c]);
        r[c] = d[c] * (1.0f - a) + b * a;
      }
      r[3] = std::max(a, d[3]);
      break;
  }
  for (int c = 0; c < 4; ++c) out[c] = saturating_cast<uint8_t>(clamp01(r[c]) * 255.0f);
}

void composite_layer(const OverlayStackLayer& l, std::vector<uint8_t>& out, uint32_t W, uint32_t H) {
  const auto [x_min, y_min, x_max, y_max] = l.extent.value_or(std::array<float, 4>{0, 0, 1, 1});
  for (uint32_t y = 0; y < H; ++y) {
    // ny = y/H is below 1 for every row, so an extent ending at 1 covers the last row; the extent
    // bounds are inclusive.
    const float ny = static_cast<float>(y) / static_cast<float>(H);
    if (!(y_min <= ny && ny <= y_max)) continue;
    const Axis v = axis(ny, y_min, y_max, l.height);
    for (uint32_t x = 0; x < W; ++x) {
      const float nx = static_cast<float>(x) / static_cast<float>(W);
      if (!(x_min <= nx && nx <= x_max)) continue;
      const Axis u = axis(nx, x_min, x_max, l.width);
      const Rgba t00 = texel(l, u.i0, v.i0), t10 = texel(l, u.i1, v.i0);
      const Rgba t01 = texel(l, u.i0, v.i1), t11 = texel(l, u.i1, v.i1);
      Rgba s;
      for (int c = 0; c < 4; ++c) {
        s[c] = (1 - u.f) * (1 - v.f) * t00[c] + u.f * (1 - v.f) * t10[c] + (1 - u.f) * v.f * t01[c] +
               u.f * v.f * t11[c];
      }
      const float a = s[3] * l.opacity;
      // The negated test skips near-transparent samples and also NaN, leaving those pixels
      // untouched.
      if (!(a >= 0.001f)) continue;
      blend(&out[(static_cast<size_t>(y) * W + x) * 4], s, a, l.blend_mode);
    }
  }
}

}  // namespace

OverlayComposite composite_overlay_layers(const std::vector<OverlayStackLayer>& layers, uint32_t width,
                                          uint32_t height) {
  // These use the same 0.001 cutoff as any_overlay_visible, and pointers leave the caller's vector
  // unsorted.
  std::vector<const OverlayStackLayer*> selected;
  for (const auto& l : layers)
    if (l.visible && l.opacity > 0.001f) selected.push_back(&l);
  // Lower z_order is painted first. For equal z, the later-loaded layer lands on top.
  std::stable_sort(selected.begin(), selected.end(), [](auto* a, auto* b) { return a->z_order < b->z_order; });
  OverlayComposite result;
  result.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  result.layer_count = static_cast<uint32_t>(selected.size());
  for (const auto* l : selected) composite_layer(*l, result.pixels, width, height);
  return result;
}

Result<void, std::string> build_overlay_composite(OverlayStack& stack, uint32_t width, uint32_t height) {
  // A missing texture counts as a size change, so a stack's first build creates one.
  const bool resized = !stack.composite || width != stack.composite_width || height != stack.composite_height;
  if (!stack.dirty && !resized) return {};
  OverlayComposite built = composite_overlay_layers(stack.layers, width, height);
  if (resized) {
    auto texture = gpu::create_texture(stack.device.get(),
                                       {.label = "overlay_composite", .width = width, .height = height,
                                        .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                        .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
    // On a failure here, the old texture and its recorded size stay in place, so the next call
    // sees the size change again.
    if (!texture) return texture.error().message;
    auto view = gpu::create_view(texture->get(), "overlay_composite");
    if (!view) return view.error().message;
    stack.composite = std::move(*texture);
    stack.composite_view = std::move(*view);
    stack.composite_width = width;
    stack.composite_height = height;
  }
  if (auto st = gpu::write_texture_2d(stack.device.get(), stack.queue.get(), stack.composite.get(),
                                      built.pixels.data(), built.pixels.size(), width * 4, width, height);
      !st) {
    return st.error().message;
  }
  uint64_t covered = 0;
  for (size_t i = 3; i < built.pixels.size(); i += 4) covered += built.pixels[i] != 0;
  print_line(stdout, "[overlay] Composite non-zero alpha pixels: " + std::to_string(covered) + " / " +
                         std::to_string(static_cast<uint64_t>(width) * height));
  // This is cleared only after the upload succeeded, so any failed step leaves the next call to
  // rebuild.
  stack.dirty = false;
  print_line(stdout, "[overlay] Built composite texture " + std::to_string(width) + "x" + std::to_string(height) +
                         " from " + std::to_string(built.layer_count) + " visible layers");
  return {};
}

}  // namespace mervane::viewer::terrain_scene
