/*
 * Runs the screen-space effects. It keeps the enabled list, builds each effect's renderer lazily
 * and keeps it, and forwards the camera block to every present renderer. It records the
 * depth-pyramid build and then the listed effects into the caller's encoder, rebuilds
 * size-dependent targets on resize, and clamps and uploads the AO settings. The camera stored by
 * update_effect_cameras is replayed by enable_effect to a renderer built afterwards.
 */
#include "screen_space/manager/core.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "screen_space/common.hpp"

namespace mervane::screen_space {

std::string_view effect_name(ScreenSpaceEffect effect) {
  switch (effect) {
    case ScreenSpaceEffect::SSAO: return "ssao";
    case ScreenSpaceEffect::SSGI: return "ssgi";
    case ScreenSpaceEffect::SSR: return "ssr";
  }
  return "unknown";
}

namespace {

GBufferConfig manager_config(uint32_t width, uint32_t height) {
  return {WGPUTextureFormat_R32Float, WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_RGBA8Unorm,
          WGPUTextureFormat_RG16Float, width, height};
}

bool listed(const ScreenSpaceEffectsManager& m, ScreenSpaceEffect effect) {
  return std::find(m.enabled.begin(), m.enabled.end(), effect) != m.enabled.end();
}

}  // namespace

Result<ScreenSpaceEffectsManager> create_screen_space_effects_manager(gpu::PipelineCache& cache, uint32_t width,
                                                                      uint32_t height) {
  WGPUDevice device = cache.device().get();
  if (VoidResult ok = check_screen_size(device, width, height); !ok) return std::move(ok).error();
  ScreenSpaceEffectsManager m;
  auto gbuffer = create_gbuffer(device, manager_config(width, height));
  if (!gbuffer) return std::move(gbuffer).error();
  m.gbuffer = std::move(gbuffer).value();
  auto hzb = create_depth_pyramid(cache, width, height);
  if (!hzb) return std::move(hzb).error();
  m.hzb = std::make_unique<DepthPyramid>(std::move(hzb).value());
  return m;
}

namespace {

// Builds the renderer into `slot` unless it exists.
template <class Renderer, class Build>
VoidResult build_once(std::unique_ptr<Renderer>& slot, Build build) {
  if (slot) return {};
  auto made = build();
  if (!made) return std::move(made).error();
  slot = std::move(made).value();
  return {};
}

}  // namespace

VoidResult enable_effect(ScreenSpaceEffectsManager& m, gpu::PipelineCache& cache, ScreenSpaceEffect effect) {
  // The effect is listed before building, so a failed build still leaves it on the list;
  // execute_effects then skips it because its slot is empty.
  if (!listed(m, effect)) m.enabled.push_back(effect);
  const GBufferConfig& g = m.gbuffer.config;
  // Taken before the build, so the camera is replayed only when this call created the renderer;
  // re-enabling an existing one uploads nothing.
  const bool existed = effect == ScreenSpaceEffect::SSAO   ? m.ssao != nullptr
                       : effect == ScreenSpaceEffect::SSGI ? m.ssgi != nullptr
                                                           : m.ssr != nullptr;
  VoidResult built;
  switch (effect) {
    case ScreenSpaceEffect::SSAO:
      built = build_once(m.ssao, [&] { return create_ssao_renderer(cache, g.width, g.height); });
      break;
    case ScreenSpaceEffect::SSGI:
      built = build_once(m.ssgi, [&] { return create_ssgi_renderer(cache, g); });
      break;
    case ScreenSpaceEffect::SSR:
      built = build_once(m.ssr, [&] { return create_ssr_renderer(cache, g.width, g.height); });
      break;
  }
  // The replay goes through update_effect_cameras, which rewrites every present renderer's camera
  // buffer and drops the AO history, not only the new renderer's.
  if (built && !existed && m.camera) {
    gpu::Queue queue = gpu::device_queue(cache.device().get());
    update_effect_cameras(m, queue.get(), *m.camera);
  }
  return built;
}

void disable_effect(ScreenSpaceEffectsManager& m, ScreenSpaceEffect effect) {
  std::erase(m.enabled, effect);
}

void update_effect_cameras(ScreenSpaceEffectsManager& m, WGPUQueue queue, const CameraParams& camera) {
  m.camera = camera;
  if (SsaoRenderer* ssao = m.ssao.get()) {
    gpu::write_buffer(queue, ssao->camera_buffer.get(), 0, &camera, sizeof(camera));
    ssao->settings.inv_resolution[0] = 1.0f / static_cast<float>(ssao->width);
    ssao->settings.inv_resolution[1] = 1.0f / static_cast<float>(ssao->height);
    // Pixels spanned by one view-space unit at depth 1: half the height times projection element
    // (1, 1). For 1080 rows and an element of 1.732, 540 x 1.732 is about 935.
    ssao->settings.proj_scale = static_cast<float>(ssao->height) * 0.5f * at(camera.proj_matrix, 1, 1);
    upload_ssao_settings(*ssao, queue);
    // Every camera upload invalidates the AO history, even when the camera is unchanged.
    ssao->history_valid = false;
  }
  if (m.ssgi) gpu::write_buffer(queue, m.ssgi->camera_buffer.get(), 0, &camera, sizeof(camera));
  if (m.ssr) gpu::write_buffer(queue, m.ssr->camera_buffer.get(), 0, &camera, sizeof(camera));
}

VoidResult build_hzb(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUCommandEncoder encoder,
                     WGPUTextureView depth_view) {
  if (!m.hzb) return {};
  const Clock::time_point start = Clock::now();
  if (VoidResult built = record_hzb_build(*m.hzb, device, encoder, depth_view); !built) return built;
  // Measures CPU recording time only; a failed recording leaves the previous value.
  m.hzb_build_ms = elapsed_ms(start);
  return {};
}

VoidResult execute_effects(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUCommandEncoder encoder,
                           SsrStats* ssr_stats, GpuTimingManager* timer) {
  for (ScreenSpaceEffect effect : m.enabled) {
    const char* scope_name = nullptr;
    std::function<VoidResult()> record;
    gpu::TextureView pyramid;
    if (effect == ScreenSpaceEffect::SSR) {
      // SSR needs both the ssr_enabled flag and a built renderer; being listed is not enough.
      if (!m.ssr_enabled || !m.ssr) continue;
      scope_name = "p5.ssr";
      record = [&] { return execute_ssr(*m.ssr, device, encoder, m.gbuffer, ssr_stats); };
    } else {
      const bool ao = effect == ScreenSpaceEffect::SSAO;
      // AO needs a pyramid; SSGI runs without one and then reads the G-buffer depth view instead.
      if (ao ? !m.ssao || !m.hzb : !m.ssgi) continue;
      if (m.hzb) {
        // A fresh pyramid view is made for each effect each frame. It is held in `pyramid`,
        // declared in the loop body, so it stays alive while record() runs below.
        auto view = gpu::create_view(m.hzb->texture.get(), "");
        if (!view) return RenderError::render(view.error().message);
        pyramid = std::move(view).value();
      }
      WGPUTextureView pyramid_view = m.hzb ? pyramid.get() : m.gbuffer.depth_view.get();
      scope_name = ao ? "p5.ssao" : "p5.ssgi";
      if (ao)
        record = [&, pyramid_view] { return execute_ssao(*m.ssao, device, encoder, m.gbuffer, pyramid_view); };
      else
        record = [&, pyramid_view] { return execute_ssgi(*m.ssgi, device, encoder, m.gbuffer, pyramid_view); };
    }
    const uint32_t scope = timer ? timer->begin_scope(encoder, scope_name) : 0;
    if (VoidResult done = record(); !done) return done;
    if (timer) timer->end_scope(encoder, scope);
  }
  return {};
}

VoidResult set_gi_seed(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUQueue queue, uint32_t seed) {
  if (SsaoRenderer* ssao = m.ssao.get()) {
    ssao->settings.frame_index = seed;
    upload_ssao_settings(*ssao, queue);
    ssao->history_valid = false;
  }
  if (SsgiRenderer* ssgi = m.ssgi.get()) {
    // SSGI's settings block and its frame counter both take the seed; the block is written here,
    // and the history reset's result is returned.
    ssgi->settings.frame_index = seed;
    ssgi->frame_counter = seed;
    gpu::write_buffer(queue, ssgi->settings_buffer.get(), 0, &ssgi->settings, sizeof(SsgiSettings));
    return reset_ssgi_history(*ssgi, device, queue);
  }
  return {};
}

VoidResult update_environment_cube(ScreenSpaceEffectsManager& m, gpu::PipelineCache& cache, WGPUTexture texture) {
  if (!m.ssr) return {};
  std::fputs("[SSR] Updating environment texture\n", stdout);
  std::fflush(stdout);
  return set_ssr_environment(*m.ssr, cache, texture);
}

VoidResult resize(ScreenSpaceEffectsManager& m, gpu::PipelineCache& cache, uint32_t width, uint32_t height) {
  WGPUDevice device = cache.device().get();
  if (VoidResult ok = check_screen_size(device, width, height); !ok) return ok;
  // The new G-buffer and pyramid are built first and installed only after every present renderer
  // has resized, so an error up to this point leaves the manager at its old size. A renderer
  // failure returns with the earlier renderers already resized.
  auto gbuffer = create_gbuffer(device, manager_config(width, height));
  if (!gbuffer) return std::move(gbuffer).error();
  auto hzb = create_depth_pyramid(cache, width, height);
  if (!hzb) return std::move(hzb).error();
  if (m.ssao)
    if (VoidResult ok = resize_ssao_renderer(*m.ssao, device, width, height); !ok) return ok;
  gpu::Queue queue = gpu::device_queue(device);
  if (m.ssgi)
    if (VoidResult ok = resize_ssgi_renderer(*m.ssgi, device, queue.get(), width, height); !ok) return ok;
  if (m.ssr)
    if (VoidResult ok = resize_ssr_renderer(*m.ssr, device, queue.get(), width, height); !ok) return ok;
  m.gbuffer = std::move(gbuffer).value();
  m.hzb = std::make_unique<DepthPyramid>(std::move(hzb).value());
  return {};
}

namespace {

// x when x > 0, else 0 (NaN included).
float positive_or_zero(float x) { return x > 0.0f ? x : 0.0f; }
// x clamped to [0, 1]; NaN gives 0.
float unit_clamp(float x) { return x > 1.0f ? 1.0f : positive_or_zero(x); }

// Applies the edit, then uploads the whole AO settings block, so each setter changes one field but
// writes them all. Without an AO renderer neither the edit nor the upload happens.
template <class Edit>
void edit_settings(ScreenSpaceEffectsManager& m, WGPUQueue queue, Edit edit) {
  if (!m.ssao) return;
  edit(*m.ssao);
  upload_ssao_settings(*m.ssao, queue);
}

}  // namespace

void set_ssao_radius(ScreenSpaceEffectsManager& m, WGPUQueue queue, float radius) {
  // positive_or_zero turns negatives, zero and NaN into 0 because NaN fails the > test; for
  // example, -2.5 becomes 0 and 0.75 stays 0.75.
  edit_settings(m, queue, [&](SsaoRenderer& r) { r.settings.radius = positive_or_zero(radius); });
}

void set_ssao_intensity(ScreenSpaceEffectsManager& m, WGPUQueue queue, float intensity) {
  edit_settings(m, queue, [&](SsaoRenderer& r) { r.settings.intensity = positive_or_zero(intensity); });
}

void set_ssao_bias(ScreenSpaceEffectsManager& m, WGPUQueue queue, float bias) {
  edit_settings(m, queue, [&](SsaoRenderer& r) { r.settings.bias = positive_or_zero(bias); });
}

Result<void, std::string> set_ssao_samples(ScreenSpaceEffectsManager& m, WGPUQueue queue, uint32_t samples) {
  // A request of 0 becomes 1 before the limit check; set_ssao_directions itself keeps 0.
  return set_ssao_directions(m, queue, std::max(samples, 1u));
}

Result<void, std::string> set_ssao_directions(ScreenSpaceEffectsManager& m, WGPUQueue queue, uint32_t n) {
  // The limit check comes before edit_settings, so a refused count changes and uploads nothing;
  // for example, 300 returns "SSAO samples must be at most 256, got 300".
  if (n > kMaxSsaoSamples)
    return "SSAO samples must be at most " + std::to_string(kMaxSsaoSamples) + ", got " + std::to_string(n);
  edit_settings(m, queue, [&](SsaoRenderer& r) { r.settings.num_samples = n; });
  return {};
}

void set_ssao_technique(ScreenSpaceEffectsManager& m, WGPUQueue queue, uint32_t technique) {
  edit_settings(m, queue, [&](SsaoRenderer& r) {
    // Any nonzero value maps to 1 (7 gives 1); the history is dropped only when the mapped value
    // differs from the current one.
    const uint32_t t = technique != 0 ? 1 : 0;
    if (t != r.settings.technique) r.history_valid = false;
    r.settings.technique = t;
  });
}

void set_ssao_temporal_alpha(ScreenSpaceEffectsManager& m, WGPUQueue queue, float alpha) {
  if (!m.ssao) return;
  m.ssao->temporal_alpha = unit_clamp(alpha);
  // The temporal block is its own buffer; only temporal_alpha is set and the other fields keep
  // their defaults. unit_clamp maps 1.5 to 1, and -0.2 and NaN to 0.
  const TemporalParams params{.temporal_alpha = m.ssao->temporal_alpha};
  gpu::write_buffer(queue, m.ssao->temporal_buffer.get(), 0, &params, sizeof(params));
}

void set_ssao_composite_multiplier(ScreenSpaceEffectsManager& m, WGPUQueue queue, float x) {
  if (!m.ssao) return;
  m.ssao->composite_multiplier = unit_clamp(x);
  gpu::write_buffer(queue, m.ssao->composite_buffer.get(), 0, &m.ssao->composite_multiplier, sizeof(float));
}

void set_ssao_temporal_enabled(ScreenSpaceEffectsManager& m, bool enabled) {
  // These flags stay on the CPU and upload nothing; the early return keeps a repeat of the current
  // value from dropping the history.
  if (!m.ssao || m.ssao->temporal_enabled == enabled) return;
  m.ssao->temporal_enabled = enabled;
  m.ssao->history_valid = false;
}

void set_ssao_blur_enabled(ScreenSpaceEffectsManager& m, bool enabled) {
  if (!m.ssao || m.ssao->blur_enabled == enabled) return;
  m.ssao->blur_enabled = enabled;
  m.ssao->history_valid = false;
}

}  // namespace mervane::screen_space
