#pragma once
// Ambient occlusion over the G-buffer: a kernel pass (SSAO hemisphere
// sampling or GTAO horizon search) into "ssao_texture", a separable bilateral
// blur into "ssao_blurred", a temporal stage into "ssao_resolved" (with
// "ssao_history"), and a composite of material x AO into "ssao_composited".
// AO is in [0, 1], 1 meaning unoccluded. Everything is recorded into the
// caller's encoder; pipelines come from the device's cache.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "screen_space/common.hpp"
#include "screen_space/gbuffer.hpp"
#include "util/error.hpp"

namespace mervane::screen_space {

// The kernels' uniform block ("ssao_settings").
struct SsaoSettings {
  float radius = 0.5f;      // view-space units
  float intensity = 1.5f;
  float bias = 0.025f;
  uint32_t num_samples = 16;  // SSAO samples; GTAO takes num_samples / 4 directions (at least 2)
  uint32_t technique = 0;     // 0 SSAO, 1 GTAO
  uint32_t frame_index = 0;   // noise seed, advanced by every execution
  float inv_resolution[2] = {0.0f, 0.0f};
  float proj_scale = 0.0f;  // pixels per view-space unit at distance 1
  float ao_min = 0.05f;
};
static_assert(sizeof(SsaoSettings) == 40);
static_assert(offsetof(SsaoSettings, num_samples) == 12);
static_assert(offsetof(SsaoSettings, inv_resolution) == 24);
static_assert(offsetof(SsaoSettings, proj_scale) == 32);
static_assert(offsetof(SsaoSettings, ao_min) == 36);

// The bilateral filter's block ("ssao.blur.settings"), fixed at creation.
struct BlurSettings {
  uint32_t blur_radius = 6;
  float depth_sigma = 0.1f;
  float normal_sigma = 0.6f;
  uint32_t _pad = 0;
};
static_assert(sizeof(BlurSettings) == 16);

// The temporal stage's block ("ssao.temporal.params"): the alpha, then zeros.
struct TemporalParams {
  float temporal_alpha = 0.2f;
  float _pad0[3] = {0.0f, 0.0f, 0.0f};
  float _pad[3] = {0.0f, 0.0f, 0.0f};  // WGSL vec3 at offset 16
  float _pad_tail = 0.0f;
};
static_assert(sizeof(TemporalParams) == 32);
static_assert(offsetof(TemporalParams, _pad) == 16);

// The six WGSL texts as stored. Each kernel module is chunk + "\n" + entry,
// with the chunk's include of the settings block joined in its place.
struct SsaoShaderTexts {
  std::string_view chunk;
  std::string_view ssao_entry;
  std::string_view gtao_entry;
  std::string_view composite;
  std::string_view filter;
  std::string_view temporal;
};
SsaoShaderTexts ssao_shader_texts();
std::string ssao_kernel_source();
std::string gtao_kernel_source();

using SsaoTexture = ScreenTexture;

// The size-dependent targets.
struct SsaoTargets {
  SsaoTexture raw;         // "ssao_texture"
  SsaoTexture blurred;     // "ssao_blurred"
  SsaoTexture tmp;         // "ssao_tmp"
  SsaoTexture history;     // "ssao_history"
  SsaoTexture resolved;    // "ssao_resolved"
  SsaoTexture composited;  // "ssao_composited", Rgba8Unorm
};

struct SsaoRenderer {
  SsaoSettings settings;
  uint32_t width = 0;
  uint32_t height = 0;
  float temporal_alpha = 0.2f;
  float composite_multiplier = 1.0f;  // x of "ssao.comp.uniform"
  float kernel_ms = 0.0f;             // CPU recording times of the last execution
  float blur_ms = 0.0f;
  float temporal_ms = 0.0f;
  bool temporal_enabled = true;
  bool blur_enabled = true;  // the temporal stage reads the blurred (true) or raw AO
  bool history_valid = false;

  gpu::Buffer settings_buffer;   // "ssao_settings"
  gpu::Buffer camera_buffer;     // "ssao_camera"
  gpu::Buffer blur_buffer;       // "ssao.blur.settings"
  gpu::Buffer temporal_buffer;   // "ssao.temporal.params"
  gpu::Buffer composite_buffer;  // "ssao.comp.uniform"
  gpu::BindGroupLayout kernel_layout;
  gpu::BindGroupLayout blur_layout;
  gpu::BindGroupLayout temporal_layout;
  gpu::BindGroupLayout composite_layout;
  gpu::ComputePipeline ssao_pipeline;
  gpu::ComputePipeline gtao_pipeline;
  gpu::ComputePipeline blur_h_pipeline;
  gpu::ComputePipeline blur_v_pipeline;
  gpu::ComputePipeline temporal_pipeline;
  gpu::ComputePipeline composite_pipeline;
  SsaoTexture noise;  // "ssao_noise", 4 x 4, bound but never read
  gpu::Sampler noise_sampler;
  SsaoTargets targets;
};

// A renderer of width x height (checked by the caller). Device errors only
// when the device refuses an object.
Result<std::unique_ptr<SsaoRenderer>> create_ssao_renderer(gpu::PipelineCache& cache, uint32_t width,
                                                           uint32_t height);

// New targets of width x height; settings are kept, `inv_resolution` and
// `proj_scale` follow the new size and the history is marked invalid. On an
// error the renderer is unchanged.
VoidResult resize_ssao_renderer(SsaoRenderer& ssao, WGPUDevice device, uint32_t width, uint32_t height);

// Writes the whole settings block to "ssao_settings".
void upload_ssao_settings(const SsaoRenderer& ssao, WGPUQueue queue);

// Records the chain into `encoder` (the G-buffer must have the renderer's
// size). A bind group the device refuses is a Render error.
VoidResult execute_ssao(SsaoRenderer& ssao, WGPUDevice device, WGPUCommandEncoder encoder, const GBuffer& gbuffer,
                        WGPUTextureView pyramid_view);

}  // namespace mervane::screen_space
