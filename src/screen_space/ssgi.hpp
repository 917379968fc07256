#pragma once
// Screen-space global illumination: one bounce of diffuse light. Per frame a
// trace against the depth pyramid ("ssgi_hit"), a shade pass that takes the
// previous frame's material colour at the hit or the environment cube times
// albedo ("ssgi_texture"), a temporal blend with a luminance clamp
// ("ssgi_filtered", history "ssgi_history"), an edge-aware upsample
// ("ssgi_upscaled") and a composite of material plus GI ("ssgi_composited").
// Trace, shade and temporal run at the working size: full, or half when
// `half_res` is on. Everything is recorded into the caller's encoder;
// shader modules, layouts, pipelines and samplers come from the device's cache.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "screen_space/common.hpp"
#include "screen_space/gbuffer.hpp"
#include "util/error.hpp"

namespace mervane::screen_space {

// The shaders' uniform block ("ssgi_settings"); the shaders declare the first
// 128 bytes, the upload carries 16 more zero bytes.
struct SsgiSettings {
  float radius = 1.0f;
  float intensity = 0.5f;
  uint32_t num_steps = 16;  // 0 turns tracing off
  float step_size = 0.1f;
  float inv_resolution[2] = {0.0f, 0.0f};
  float temporal_alpha = 0.1f;
  uint32_t temporal_enabled = 1;
  uint32_t use_half_res = 0;
  float upsample_depth_sigma = 0.02f;
  float upsample_normal_sigma = 0.25f;
  uint32_t use_edge_aware = 1;
  uint32_t _pad1 = 0;
  uint32_t frame_index = 0;
  uint32_t _pad3 = 0, _pad4 = 0, _pad5 = 0;
  uint32_t _pad_gap[3] = {0, 0, 0};
  uint32_t _pad6[4] = {0, 0, 0, 0};
  uint32_t _pad7[3] = {0, 0, 0};
  uint32_t _pad7_tail = 0;
  uint32_t _pad8[4] = {0, 0, 0, 0};
  uint32_t _tail[4] = {0, 0, 0, 0};
};
static_assert(sizeof(SsgiSettings) == 144);
static_assert(offsetof(SsgiSettings, inv_resolution) == 16);
static_assert(offsetof(SsgiSettings, use_half_res) == 32);
static_assert(offsetof(SsgiSettings, use_edge_aware) == 44);
static_assert(offsetof(SsgiSettings, frame_index) == 52);
static_assert(offsetof(SsgiSettings, _pad6) == 80);
static_assert(offsetof(SsgiSettings, _pad7) == 96);
static_assert(offsetof(SsgiSettings, _pad8) == 112);

using SsgiTexture = ScreenTexture;

struct SsgiRenderer {
  SsgiSettings settings;
  uint32_t frame_counter = 0;  // copied into frame_index on every upload
  uint32_t full_width = 0;
  uint32_t full_height = 0;
  uint32_t scene_history_index = 0;  // the scene-history slot written last
  bool scene_history_valid = false;
  bool half_res = false;
  std::array<float, 4> timings{};  // ms of recording: trace, shade, temporal, upsample

  gpu::Buffer settings_buffer;   // "ssgi_settings"
  gpu::Buffer camera_buffer;     // "ssgi_camera"
  gpu::Buffer composite_buffer;  // "ssgi.composite.uniform"
  gpu::BindGroupLayout trace_layout;
  gpu::BindGroupLayout shade_layout;
  gpu::BindGroupLayout temporal_layout;
  gpu::BindGroupLayout upsample_layout;
  gpu::BindGroupLayout composite_layout;
  gpu::ComputePipeline trace_pipeline;
  gpu::ComputePipeline shade_pipeline;
  gpu::ComputePipeline temporal_pipeline;
  gpu::ComputePipeline upsample_pipeline;
  gpu::ComputePipeline composite_pipeline;

  // Working size.
  SsgiTexture hit;       // "ssgi_hit"
  SsgiTexture radiance;  // "ssgi_texture"
  SsgiTexture history;   // "ssgi_history"
  SsgiTexture filtered;  // "ssgi_filtered"
  // Full size.
  SsgiTexture upscaled;    // "ssgi_upscaled"
  SsgiTexture composited;  // "ssgi_composited", Rgba8Unorm
  std::array<SsgiTexture, 2> scene_history;  // "ssgi_scene_history_a" / "_b"

  ScreenTexture env_cube;    // "ssgi_env_cube" with "ssgi_env_cube_view"; reads as zero
  gpu::Sampler env_sampler;      // clamp to edge, nearest
  gpu::Sampler linear_sampler;  // "ssgi.linear.sampler"
};

// The working size of a full size: itself, or halved (at least 1) when `half`.
std::array<uint32_t, 2> ssgi_working_size(uint32_t width, uint32_t height, bool half);

// A renderer of width x height (checked by the caller) with the initial
// settings, which are not uploaded. Device errors only when the device
// refuses an object.
Result<std::unique_ptr<SsgiRenderer>> create_ssgi_renderer(gpu::PipelineCache& cache, const GBufferConfig& gbuffer);

// Copies half_res and frame_counter into the block and writes it.
void upload_ssgi_settings(SsgiRenderer& r, WGPUQueue queue);

// New working textures at the size `half` selects (reading as zero), then
// the block uploaded with inv_resolution = 1 / full size.
VoidResult recreate_ssgi_textures(SsgiRenderer& r, WGPUDevice device, WGPUQueue queue, bool half);

// Scene history invalid (slot 0), then new working textures.
VoidResult reset_ssgi_history(SsgiRenderer& r, WGPUDevice device, WGPUQueue queue);

// Every texture rebuilt at width x height (checked by the caller), settings
// kept, history dropped. On an error the renderer is unchanged.
VoidResult resize_ssgi_renderer(SsgiRenderer& r, WGPUDevice device, WGPUQueue queue, uint32_t width,
                                uint32_t height);

// Records the five passes and the copies (the G-buffer must have the
// renderer's size). A bind group the device refuses is a Render error.
VoidResult execute_ssgi(SsgiRenderer& r, WGPUDevice device, WGPUCommandEncoder encoder, const GBuffer& gbuffer,
                        WGPUTextureView pyramid_view);

// The WGSL of one SSGI pass ("trace", "shade", "temporal", "upsample",
// "composite"): the shared text, a newline and the pass.
std::string ssgi_shader_source(std::string_view pass);

}  // namespace mervane::screen_space
