#pragma once
// Screen-space reflections: the mirrored view ray marched through the linear
// depth ("p5.ssr.hit"), Fresnel-weighted colour at hits ("p5.ssr.spec"), the
// environment cube for misses ("p5.ssr.final", alpha 1 hit, 0 miss), a fixed
// moving average ("p5.ssr.filtered", history "p5.ssr.history") and a tone
// mapped composite over the base colour ("p5.ssr.composited").
//
// The colour reflected at hits is `scene_color` when a caller has installed
// one (a shaded image of the G-buffer's size, for example the viewer's lit
// output), else the G-buffer material.
//
// Statistics: an execution given an SsrStats destination clears the five
// counters, records, and copies them for read-back; collect_ssr_stats after
// the submission returns them once. A grazing-fallback sample is drawn like
// a hit but counted as a miss.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "screen_space/common.hpp"
#include "screen_space/gbuffer.hpp"
#include "util/error.hpp"

namespace mervane::screen_space {

// "ssr_settings"; the renderer has no setters: callers edit and upload it.
struct SsrSettings {
  uint32_t max_steps = 96;  // below 1 counts as 1
  float thickness = 0.1f;
  float max_distance = 32.0f;
  float intensity = 5.0f;
  float inv_resolution[2] = {0.0f, 0.0f};
  float _pad[2] = {0.0f, 0.0f};
};
static_assert(sizeof(SsrSettings) == 32);
static_assert(offsetof(SsrSettings, inv_resolution) == 16);

// "p5.ssr.composite.params", fixed at creation.
struct SsrCompositeParams {
  float boost = 1.6f;
  float exposure = 1.1f;
  float gamma = 1.0f;
  float weight_floor = 0.2f;
  float tone_white = 1.0f;
  float tone_bias = 0.0f;
  float reinhard_k = 1.0f;
  float _pad0 = 0.0f;
};
static_assert(sizeof(SsrCompositeParams) == 32);

struct SsrStats {
  uint32_t rays = 0;
  uint32_t hits = 0;  // real intersections only
  uint32_t total_steps = 0;
  uint32_t misses = 0;
  uint32_t miss_ibl_samples = 0;
  float trace_ms = 0.0f;  // CPU recording times of the execution that counted
  float shade_ms = 0.0f;
  float fallback_ms = 0.0f;
};
inline constexpr uint64_t kSsrCounterBytes = 20;

struct SsrRenderer {
  SsrSettings settings;
  uint32_t full_width = 0;
  uint32_t full_height = 0;
  std::array<float, 3> timings{};  // trace, shade, fallback
  bool stats_pending = false;
  bool history_valid = false;  // false: the next execution seeds the history with its own result

  gpu::Buffer settings_buffer;   // "ssr_settings"
  gpu::Buffer camera_buffer;     // "ssr_camera"
  gpu::Buffer counters;          // "p5.ssr.counters"
  gpu::Buffer readback;          // "p5.ssr.counters.readback"
  gpu::Buffer composite_buffer;  // "p5.ssr.composite.params"
  gpu::Buffer temporal_buffer;   // "p5.ssr.temporal.params", bound but not read
  gpu::BindGroupLayout trace_layout;
  gpu::BindGroupLayout shade_layout;
  gpu::BindGroupLayout fallback_layout;
  gpu::BindGroupLayout temporal_layout;
  gpu::BindGroupLayout composite_layout;
  gpu::ComputePipeline trace_pipeline;
  gpu::ComputePipeline shade_pipeline;
  gpu::ComputePipeline fallback_pipeline;
  gpu::ComputePipeline temporal_pipeline;
  gpu::ComputePipeline composite_pipeline;

  ScreenTexture hit;         // "p5.ssr.hit"
  ScreenTexture spec;        // "p5.ssr.spec"
  ScreenTexture final_ssr;   // "p5.ssr.final"
  ScreenTexture filtered;    // "p5.ssr.filtered"
  ScreenTexture history;     // "p5.ssr.history"
  ScreenTexture composited;  // "p5.ssr.composited", Rgba8Unorm

  ScreenTexture env_placeholder;  // "p5.ssr.env.placeholder" with its cube view "p5.ssr.env.view"
  gpu::TextureView env_view;      // an installed environment; the placeholder's view while empty
  gpu::Sampler env_sampler;       // "p5.ssr.env.sampler", then "gi.env.cube.sampler"
  gpu::Sampler linear_sampler;    // "p5.ssr.linear"
  gpu::TextureView scene_color;   // colour sampled at hits; empty: the G-buffer material
};

// A renderer of width x height (checked by the caller) with the build
// settings, which are not uploaded.
Result<std::unique_ptr<SsrRenderer>> create_ssr_renderer(gpu::PipelineCache& cache, uint32_t width,
                                                         uint32_t height);

// Writes the 32-byte settings block.
void upload_ssr_settings(const SsrRenderer& r, WGPUQueue queue);

// Every texture rebuilt at width x height, settings kept with
// inv_resolution following and the block uploaded, temporal history
// dropped, scene colour input cleared (it had the old size). On an error
// the renderer is unchanged.
VoidResult resize_ssr_renderer(SsrRenderer& r, WGPUDevice device, WGPUQueue queue, uint32_t width,
                               uint32_t height);

// A cube view ("p5.ssr.env.view") of `texture` and the linear sampler
// "gi.env.cube.sampler" replace the environment.
VoidResult set_ssr_environment(SsrRenderer& r, gpu::PipelineCache& cache, WGPUTexture texture);

// Records the five passes (the G-buffer must have the renderer's size).
// With `stats` the counters are cleared first and copied for read-back,
// and the recording times are written into it.
VoidResult execute_ssr(SsrRenderer& r, WGPUDevice device, WGPUCommandEncoder encoder, const GBuffer& gbuffer,
                       SsrStats* stats);

// The counters of the last statistics-producing execution, once; nothing
// when none is pending. Errors: "failed to receive SSR stats map signal",
// "SSR stats map failed: <text>", "SSR stats buffer size was smaller than
// expected" (the read-back stays pending).
Result<std::optional<SsrStats>, std::string> collect_ssr_stats(SsrRenderer& r, WGPUDevice device);

// The WGSL of one SSR pass ("trace", "shade", "fallback", "temporal",
// "composite"): the shared text, a newline and the pass.
std::string ssr_shader_source(std::string_view pass);

}  // namespace mervane::screen_space
