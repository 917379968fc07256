// The SSGI operations of the manager: settings setters that edit the CPU
// block and upload it, the half-resolution switch and the resets.
#include <algorithm>
#include <cmath>

#include "gpu/queue_write.hpp"
#include "screen_space/manager/core.hpp"

namespace mervane::screen_space {
namespace {

// Applies one change to the SSGI settings block and uploads the whole block. Without an SSGI
// renderer the call does nothing. upload_ssgi_settings then refreshes use_half_res and frame_index
// from the renderer, so any values a caller puts in those two fields are replaced before the
// write.
template <class Edit>
void edit(ScreenSpaceEffectsManager& m, WGPUQueue queue, Edit change) {
  if (!m.ssgi) return;
  change(m.ssgi->settings);
  upload_ssgi_settings(*m.ssgi, queue);
}

// x when above 1e-4, else 1e-4 (NaN included).
float sigma_floor(float x) { return x > 1e-4f ? x : 1e-4f; }

}  // namespace

void set_ssgi_settings_block(ScreenSpaceEffectsManager& m, WGPUQueue queue, const SsgiSettings& block) {
  edit(m, queue, [&](SsgiSettings& s) { s = block; });
}

void set_ssgi_radius(ScreenSpaceEffectsManager& m, WGPUQueue queue, float radius) {
  // Non-positive radii become 0, and so does NaN, because it fails the comparison: -2 gives 0 and
  // 0.75 stays 0.75.
  edit(m, queue, [&](SsgiSettings& s) { s.radius = radius > 0.0f ? radius : 0.0f; });
}

Result<void, std::string> set_ssgi_steps(ScreenSpaceEffectsManager& m, WGPUQueue queue, uint32_t steps) {
  // The range check runs before the renderer check, so an out-of-range count is rejected even
  // without SSGI. For example, kMaxSsgiSteps + 1 returns the message and changes nothing.
  if (steps > kMaxSsgiSteps)
    return "SSGI steps must be at most " + std::to_string(kMaxSsgiSteps) + ", got " + std::to_string(steps);
  edit(m, queue, [&](SsgiSettings& s) { s.num_steps = steps; });
  return {};
}

void set_ssgi_temporal_alpha(ScreenSpaceEffectsManager& m, WGPUQueue queue, float alpha) {
  // NaN maps to 0 before the clamp, so the clamp never sees it. 1.7 gives 1 and -0.3 gives 0.
  edit(m, queue, [&](SsgiSettings& s) { s.temporal_alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f); });
}

void set_ssgi_temporal_enabled(ScreenSpaceEffectsManager& m, WGPUQueue queue, bool enabled) {
  edit(m, queue, [&](SsgiSettings& s) { s.temporal_enabled = enabled ? 1 : 0; });
}

void set_ssgi_edges(ScreenSpaceEffectsManager& m, WGPUQueue queue, bool enabled) {
  edit(m, queue, [&](SsgiSettings& s) { s.use_edge_aware = enabled ? 1 : 0; });
}

void set_ssgi_upsample_sigma_depth(ScreenSpaceEffectsManager& m, WGPUQueue queue, float sigma) {
  // Zero or a negative sigma becomes 1e-4, while 0.3 stays 0.3.
  edit(m, queue, [&](SsgiSettings& s) { s.upsample_depth_sigma = sigma_floor(sigma); });
}

void set_ssgi_upsample_sigma_normal(ScreenSpaceEffectsManager& m, WGPUQueue queue, float sigma) {
  edit(m, queue, [&](SsgiSettings& s) { s.upsample_normal_sigma = sigma_floor(sigma); });
}

void set_ssgi_half_res(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUQueue queue, bool half) {
  // Rebuilds the working textures at half or full size. The result is dropped; on failure,
  // recreate_ssgi_textures leaves half_res and the textures as they were.
  if (m.ssgi) (void)recreate_ssgi_textures(*m.ssgi, device, queue, half);
}

// Returns success with nothing to do when SSGI is absent.
VoidResult reset_ssgi_history(ScreenSpaceEffectsManager& m, WGPUDevice device, WGPUQueue queue) {
  if (!m.ssgi) return {};
  return reset_ssgi_history(*m.ssgi, device, queue);
}

void reset_ssgi_composite(ScreenSpaceEffectsManager& m, WGPUQueue queue) {
  if (!m.ssgi) return;
  // This is the same block the composite buffer is created with in create_buffers, so writing it
  // restores the initial values.
  const float params[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  gpu::write_buffer(queue, m.ssgi->composite_buffer.get(), 0, params, sizeof(params));
}

}  // namespace mervane::screen_space
