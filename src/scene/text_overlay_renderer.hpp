#pragma once
// Screen-space text: instanced quads, each a rectangle in target pixels with
// a rectangle of a glyph atlas and a colour. The atlas holds a signed distance
// field (one channel, or the median of three); the fragment stage turns it
// into an anti-aliased coverage blended over the target.
//
//   auto text = scene::TextOverlayRenderer::create(device, cache, surface_format);
//   if (!text) return text.error();
//   text->set_atlas(device, atlas_view);          // null: the stored atlas, else a transparent fallback
//   text->upload_instances(device, instances);
//   text->uniforms = {.resolution = {w, h}, .enabled = 1.0f, .channels = 1.0f};
//   text->write_uniforms(queue);
//   text->render(pass);                           // one colour target, one sample, no depth
//
// `create_for_pass` builds for another pass shape (a main pass with a second target).
// Layout, sampler, shader and pipeline come from the device's cache.
#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scene/overlay_renderer.hpp"

namespace mervane::scene {

struct TextOverlayUniforms {
  float resolution[2] = {1.0f, 1.0f};  // target size in pixels
  float alpha = 1.0f;                  // overall opacity
  float enabled = 0.0f;                // drawn from 0.5
  float channels = 3.0f;               // 1: SDF in red; from 2.5: MSDF, median of red, green, blue
  float smoothing = 1.0f;              // anti-aliasing width scale
};
static_assert(sizeof(TextOverlayUniforms) == 24);
static_assert(offsetof(TextOverlayUniforms, alpha) == 8 && offsetof(TextOverlayUniforms, enabled) == 12);
static_assert(offsetof(TextOverlayUniforms, channels) == 16 && offsetof(TextOverlayUniforms, smoothing) == 20);

// One rectangle; pixels x right, y down from the target's top-left corner.
struct TextOverlayInstance {
  float rect_min[2];
  float rect_max[2];
  float uv_min[2];  // atlas coordinate at rect_min
  float uv_max[2];
  float color[4];   // alpha multiplies the coverage
};
static_assert(sizeof(TextOverlayInstance) == 48);
static_assert(offsetof(TextOverlayInstance, rect_max) == 8 && offsetof(TextOverlayInstance, uv_min) == 16);
static_assert(offsetof(TextOverlayInstance, uv_max) == 24 && offsetof(TextOverlayInstance, color) == 32);

struct TextOverlayRenderer {
  gpu::Texture atlas_texture;  // stored by the owner; empty after create
  gpu::TextureView atlas_view;
  gpu::Buffer uniform_buffer;  // "text_overlay_uniforms", zero until the first write
  gpu::BindGroupLayout bind_group_layout;
  gpu::BindGroup bind_group;
  gpu::RenderPipeline pipeline;
  gpu::Buffer quad_buffer;      // the unit square, two triangles
  gpu::Sampler atlas_sampler;
  TextOverlayUniforms uniforms;
  gpu::Buffer instance_buffer;  // empty until the first non-empty upload
  uint32_t instance_count = 0;

  static gpu::Expected<TextOverlayRenderer> create(WGPUDevice device, gpu::PipelineCache& cache,
                                                   WGPUTextureFormat target_format);
  static gpu::Expected<TextOverlayRenderer> create_for_pass(WGPUDevice device, gpu::PipelineCache& cache,
                                                            const OverlayPass& pass);

  // Stores the count; a non-empty list replaces the instance buffer, an empty
  // one keeps it.
  gpu::Status upload_instances(WGPUDevice device, std::span<const TextOverlayInstance> instances);

  // A new bind group over `view`, else `atlas_view`, else a transparent
  // fallback. The view is not stored. On error the current group stays.
  gpu::Status set_atlas(WGPUDevice device, WGPUTextureView view = nullptr);

  // All 24 bytes of `uniforms` at offset 0 of the uniform buffer.
  void write_uniforms(WGPUQueue queue) const;

  // Records nothing while disabled or without instances.
  void render(WGPURenderPassEncoder pass) const;
};

}  // namespace mervane::scene
