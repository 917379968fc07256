#pragma once
// The overlay compositor: one full-screen triangle that blends, per pixel, a
// draped overlay image, an altitude colour ramp and contour lines of a height
// texture over an already rendered target.
//
//   auto ov = scene::OverlayRenderer::create(cache, WGPUTextureFormat_RGBA8UnormSrgb, false);
//   if (!ov) return ov.error();
//   ov->rebuild_bind_group(device, mosaic_view, height_view, page_table, normal_depth_view,
//                          height_range);  // any may be null
//   ov->uniforms.overlay_params[0] = 1.0f;
//   scene::set_terrain_view(ov->uniforms, proj_view, -1.5f, -1.5f, 3.0f, 3.0f);
//   ov->write_uniforms(queue);
//   if (ov->active()) ov->record(pass);
//
// `create` builds for a pass with one colour target and one sample;
// `create_for_pass` for another pass shape (a main pass with a second,
// unwritten colour target, multisampling, a depth attachment left untouched).
// The layout, samplers, shader and pipeline come from the device's cache; the
// textures and the page table belong to the caller and are bound by
// `rebuild_bind_group`, whose fallbacks fill every missing binding.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/mat4.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::scene {

struct OverlayUniforms {
  // Clip space to the terrain's (u, height, v) space (set_terrain_view); the
  // layers are draped at the uv each pixel's depth unprojects to.
  float clip_to_terrain[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float overlay_params[4] = {0.0f, 1.0f, 0.0f, 0.35f};  // overlay on, overlay alpha, altitude on, altitude alpha
  float overlay_uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};       // uv offset x, y, uv scale x, y
  float contour_params[4] = {0.0f, 0.1f, 1.0f, 0.0f};   // on, interval, thickness multiplier, -
  float contour_color[4] = {0.0f, 0.0f, 0.0f, 0.75f};
  float depth_params[4] = {0.0f, 0.001f, 1.0f, 0.0f};   // test on, bias, bias slope, -
  float halo_params[4] = {0.0f, 2.0f, 1.0f, 0.0f};      // on, width in texels, blur (unused), -
  float halo_color[4] = {0.0f, 0.0f, 0.0f, 0.5f};
};
static_assert(sizeof(OverlayUniforms) == 176);
static_assert(offsetof(OverlayUniforms, overlay_params) == 64 && offsetof(OverlayUniforms, overlay_uv) == 80);
static_assert(offsetof(OverlayUniforms, contour_params) == 96 && offsetof(OverlayUniforms, contour_color) == 112);
static_assert(offsetof(OverlayUniforms, depth_params) == 128 && offsetof(OverlayUniforms, halo_params) == 144);
static_assert(offsetof(OverlayUniforms, halo_color) == 160);

// The terrain of a frame seen through `view_proj` (world to clip): its uv
// square lies on the world plane x = x0 + u * size_x, z = z0 + v * size_z.
void set_terrain_view(OverlayUniforms& u, const Mat4& view_proj, float x0, float z0, float size_x, float size_z);

// The render pass the composite is recorded into. Only `target_format` is
// written; a second colour target keeps its contents.
struct OverlayPass {
  WGPUTextureFormat target_format = WGPUTextureFormat_RGBA8Unorm;
  std::optional<WGPUTextureFormat> second_target;
  uint32_t sample_count = 1;
  std::optional<WGPUTextureFormat> depth_format;
};

// Fits `key` to `pass`: the target blended over, a second target left
// unwritten, the sample count, and depth neither tested nor written.
void set_overlay_pass(gpu::RenderPipelineKey& key, const OverlayPass& pass);

struct OverlayRenderer {
  gpu::Texture overlay_texture;  // the last uploaded overlay image; empty until then
  gpu::TextureView overlay_view;
  gpu::Buffer uniform_buffer;    // "overlay_uniforms", written only by write_uniforms
  gpu::BindGroupLayout bind_group_layout;
  gpu::BindGroup bind_group;
  gpu::RenderPipeline pipeline;
  gpu::Sampler overlay_sampler;
  gpu::Sampler height_sampler;
  gpu::Sampler depth_sampler;
  OverlayUniforms uniforms;

  static gpu::Expected<OverlayRenderer> create(gpu::PipelineCache& cache, WGPUTextureFormat target_format,
                                               bool height_filterable);
  static gpu::Expected<OverlayRenderer> create_for_pass(gpu::PipelineCache& cache, const OverlayPass& pass,
                                                        bool height_filterable);

  // A new bind group: a null overlay view binds the stored `overlay_view`,
  // else a transparent fallback; a null height view, page table or depth
  // view binds a fallback. `depth_view` is the frame's normal-and-depth
  // target (linear view depth in alpha); without it nothing is drawn.
  // `height_range` is the terrain's HeightRange block, the span of its colour
  // ramp, which the altitude ramp shares (without it, heights 0..1). On error
  // the current bind group stays.
  gpu::Status rebuild_bind_group(WGPUDevice device, WGPUTextureView overlay_view = nullptr,
                                 WGPUTextureView height_view = nullptr, WGPUBuffer page_table = nullptr,
                                 WGPUTextureView depth_view = nullptr, WGPUBuffer height_range = nullptr);

  // All 176 bytes of `uniforms` at offset 0 of the uniform buffer.
  void write_uniforms(WGPUQueue queue) const;

  // Whether the overlay, the altitude ramp or the contours are on.
  bool active() const;

  // Into an open pass of the shape the renderer was created for.
  void record(WGPURenderPassEncoder pass) const;
};

}  // namespace mervane::scene
