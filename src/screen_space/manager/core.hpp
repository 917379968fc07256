#pragma once
// The screen-space effects manager: the G-buffer, the depth pyramid, one
// optional renderer per effect (built on first enabling and then kept) and
// the list of enabled effects in enabling order. It owns no device, queue or
// encoder: every operation is handed what it records or uploads into.
//
// Per frame the host fills the G-buffer, then
//   update_effect_cameras(m, queue, camera);
//   enable_effect(m, cache, ScreenSpaceEffect::SSAO);     // as its settings say
//   build_hzb(m, device, encoder, depth_attachment_view);
//   execute_effects(m, device, encoder, &stats, timer);   // stats: SSR counters, optional
// submits the encoder and reads the renderers' textures (and, when asked,
// collect_ssr_stats on m.ssr).
//
// Sizes run from 1 to the device's 2-D texture limit; creation and resize
// refuse anything else before making a GPU object. Resize rebuilds every
// size-dependent target (G-buffer, pyramid, the renderers' textures), keeps
// settings and drops temporal and scene histories.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gpu_timing.hpp"
#include "gpu/pipeline_cache.hpp"
#include "screen_space/depth_pyramid.hpp"
#include "screen_space/gbuffer.hpp"
#include "screen_space/ssao.hpp"
#include "screen_space/ssgi.hpp"
#include "screen_space/ssr.hpp"
#include "util/error.hpp"

namespace mervane::screen_space {

enum class ScreenSpaceEffect : uint8_t { SSAO = 0, SSGI = 1, SSR = 2 };

// "ssao", "ssgi", "ssr".
std::string_view effect_name(ScreenSpaceEffect effect);

struct ScreenSpaceEffectsManager {
  std::vector<ScreenSpaceEffect> enabled;  // each at most once, in enabling order
  GBuffer gbuffer;
  std::unique_ptr<SsaoRenderer> ssao;  // SSAO and GTAO
  std::unique_ptr<SsgiRenderer> ssgi;
  std::unique_ptr<SsrRenderer> ssr;
  std::unique_ptr<DepthPyramid> hzb;   // present after creation
  // SSR parameters the viewer keeps in step with its own settings.
  uint32_t ssr_max_steps = 64;
  float ssr_thickness = 0.05f;
  bool ssr_enabled = false;
  float hzb_build_ms = 0.0f;  // CPU time of the last build_hzb recording
  // The last camera block uploaded, handed to a renderer built later so it
  // never traces with an unwritten (all-zero) projection.
  std::optional<CameraParams> camera;
};

Result<ScreenSpaceEffectsManager> create_screen_space_effects_manager(gpu::PipelineCache& cache, uint32_t width,
                                                                      uint32_t height);

// Lists the effect (once) and builds its renderer at the G-buffer's size
// unless it exists; a renderer built here receives the last camera block.
// A failed build leaves the effect listed with an empty slot, which
// execution skips.
VoidResult enable_effect(ScreenSpaceEffectsManager& m, gpu::PipelineCache& cache, ScreenSpaceEffect effect);

// Takes the effect off the list; its renderer and settings stay.
void disable_effect(ScreenSpaceEffectsManager& m, ScreenSpaceEffect effect);

// Whether the effect is on the list.
inline bool effect_listed(const ScreenSpaceEffectsManager& m, ScreenSpaceEffect effect) {
  return std::find(m.enabled.begin(), m.enabled.end(), effect) != m.enabled.end();
}

// Uploads the camera block to every renderer present and keeps it for
// renderers built later; the AO renderer also takes its inverse resolution
// and projection scale from it and drops its history.
void update_effect_cameras(ScreenSpaceEffectsManager& m, WGPUQueue queue, const CameraParams& camera);

// Records the pyramid build from the caller's depth attachment and stores
// the recording time in hzb_build_ms. A depth view the pyramid cannot bind is
// a Render error and records nothing.
VoidResult build_hzb(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUCommandEncoder encoder,
                     WGPUTextureView depth_view);

// Records the active effects in list order, each inside its timing scope
// ("p5.ssao", "p5.ssgi", "p5.ssr") when `timer` is given; SSR only while
// ssr_enabled. `ssr_stats` asks the SSR pass for its counters. The first
// error ends the recording.
VoidResult execute_effects(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUCommandEncoder encoder,
                           SsrStats* ssr_stats = nullptr, GpuTimingManager* timer = nullptr);

// Reseeds the AO and SSGI noise and drops their histories (SSGI's working
// textures are recreated).
VoidResult set_gi_seed(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUQueue queue, uint32_t seed);

// Installs a cube view of `texture` as the SSR miss environment; prints
// "[SSR] Updating environment texture". Nothing without an SSR renderer.
VoidResult update_environment_cube(ScreenSpaceEffectsManager& m, gpu::PipelineCache& cache, WGPUTexture texture);

// New G-buffer, pyramid and renderer textures at width x height; on an
// error before any renderer is touched the manager keeps its previous size.
VoidResult resize(ScreenSpaceEffectsManager& m, gpu::PipelineCache& cache, uint32_t width, uint32_t height);

// AO settings; each does nothing while the AO renderer is absent. The six
// settings setters upload the whole settings block at once.
void set_ssao_radius(ScreenSpaceEffectsManager& m, WGPUQueue queue, float radius);        // x > 0, else 0
void set_ssao_intensity(ScreenSpaceEffectsManager& m, WGPUQueue queue, float intensity);  // x > 0, else 0
void set_ssao_bias(ScreenSpaceEffectsManager& m, WGPUQueue queue, float bias);            // x > 0, else 0
// The sample count drives the AO kernels' per-pixel loops (GTAO takes
// num_samples / 4 directions): a count above kMaxSsaoSamples is refused with
// "SSAO samples must be at most 256, got <n>" and the settings are kept.
inline constexpr uint32_t kMaxSsaoSamples = 256;
Result<void, std::string> set_ssao_samples(ScreenSpaceEffectsManager& m, WGPUQueue queue,
                                           uint32_t samples);  // at least 1
// 0 is kept (SSAO then samples nothing).
Result<void, std::string> set_ssao_directions(ScreenSpaceEffectsManager& m, WGPUQueue queue, uint32_t n);
// Nonzero selects GTAO; a change of technique drops the history.
void set_ssao_technique(ScreenSpaceEffectsManager& m, WGPUQueue queue, uint32_t technique);
void set_ssao_temporal_alpha(ScreenSpaceEffectsManager& m, WGPUQueue queue, float alpha);  // clamped to [0, 1]
void set_ssao_composite_multiplier(ScreenSpaceEffectsManager& m, WGPUQueue queue, float x);  // clamped to [0, 1]
// Switching either to a new value drops the history.
void set_ssao_temporal_enabled(ScreenSpaceEffectsManager& m, bool enabled);
void set_ssao_blur_enabled(ScreenSpaceEffectsManager& m, bool enabled);

// SSGI settings; each does nothing while the SSGI renderer is absent.
// "Upload" copies half_res and frame_counter into the block and writes it.
void set_ssgi_settings_block(ScreenSpaceEffectsManager& m, WGPUQueue queue, const SsgiSettings& block);
void set_ssgi_radius(ScreenSpaceEffectsManager& m, WGPUQueue queue, float radius);  // max(x, 0), NaN 0
// 0 turns tracing off; above kMaxSsgiSteps (each ray's march loop) refused
// with "SSGI steps must be at most 1024, got <n>", the settings kept.
inline constexpr uint32_t kMaxSsgiSteps = 1024;
Result<void, std::string> set_ssgi_steps(ScreenSpaceEffectsManager& m, WGPUQueue queue, uint32_t steps);
void set_ssgi_temporal_alpha(ScreenSpaceEffectsManager& m, WGPUQueue queue, float alpha);  // clamped to [0, 1]
void set_ssgi_temporal_enabled(ScreenSpaceEffectsManager& m, WGPUQueue queue, bool enabled);
void set_ssgi_edges(ScreenSpaceEffectsManager& m, WGPUQueue queue, bool enabled);
void set_ssgi_upsample_sigma_depth(ScreenSpaceEffectsManager& m, WGPUQueue queue, float sigma);   // at least 1e-4
void set_ssgi_upsample_sigma_normal(ScreenSpaceEffectsManager& m, WGPUQueue queue, float sigma);  // at least 1e-4
// Recreates the working textures at the size `half` selects.
void set_ssgi_half_res(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUQueue queue, bool half);
VoidResult reset_ssgi_history(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUQueue queue);
// Composite multiplier back to 1.
void reset_ssgi_composite(ScreenSpaceEffectsManager& m, WGPUQueue queue);

}  // namespace mervane::screen_space
