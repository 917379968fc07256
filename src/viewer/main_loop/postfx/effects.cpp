/*
 * Connects the viewer's frame state to the screen-space effects and the TAA renderer.
 * effects_camera packs this frame's matrices together with the previous frame's view-projection.
 * advance_effects_camera then overwrites prev_view_proj and steps the jitter, so anything that
 * reads this frame's prev_view_proj must run before it. record_effects builds the depth pyramid
 * before it runs the effects. record_taa_resolve reads the G-buffer velocity and depth alongside
 * the lit view.
 */
#include "viewer/main_loop/postfx/effects.hpp"

#include <algorithm>

#include "camera/matrix.hpp"
#include "viewer/init.hpp"

namespace mervane::viewer {

screen_space::CameraParams effects_camera(const Viewer& v, const Mat4& view, const Mat4& proj) {
  screen_space::CameraParams c;
  c.view_matrix = view;
  c.inv_view_matrix = mat4_inverse(view);
  c.proj_matrix = proj;
  c.inv_proj_matrix = mat4_inverse(proj);
  c.prev_view_proj_matrix = v.prev_view_proj;
  const Vec3 eye = camera_eye(v.camera);
  c.camera_pos = {eye.x, eye.y, eye.z};
  // frame_count is truncated to 32 bits here, so the index wraps after 2^32 frames.
  c.frame_index = static_cast<uint32_t>(v.frame_count);
  c.jitter_offset = v.taa_jitter.offset;
  return c;
}

void advance_effects_camera(Viewer& v, const Mat4& view, const Mat4& proj) {
  screen_space::update_effect_cameras(*v.effects, v.queue.get(), effects_camera(v, view, proj));
  // Stored only after the upload, so the block sent above still carries the previous frame's
  // value; the next frame's effects_camera reads this one.
  v.prev_view_proj = camera::mat4_mul(proj, view);
  taa::advance_jitter(v.taa_jitter);
}

void record_effects(Viewer& v, WGPUCommandEncoder encoder) {
  WGPUDevice dev = v.device.get();
  // Both results are discarded, so a failed pyramid or effect does not stop the frame.
  [[maybe_unused]] auto pyramid = screen_space::build_hzb(*v.effects, dev, encoder, v.gbuf_depth_view.get());
  [[maybe_unused]] auto executed = screen_space::execute_effects(*v.effects, dev, encoder);
}

bool record_taa_resolve(Viewer& v, WGPUCommandEncoder encoder, std::array<float, 2> frame_jitter) {
  if (!v.taa || !v.taa->enabled) return false;
  taa::update_taa_frame(*v.taa, v.queue.get(), frame_jitter, static_cast<uint32_t>(v.frame_count));
  const screen_space::GBuffer& g = v.effects->gbuffer;
  auto ran = taa::execute_taa(*v.taa, v.device.get(), v.queue.get(), encoder, v.lit_view_output_view.get(),
                              g.velocity_view.get(), g.depth_view.get());
  // An error and a resolve that did not run both count as false.
  return ran && *ran;
}

void apply_ssr_settings(Viewer& v) {
  if (!v.effects) return;
  screen_space::ScreenSpaceEffectsManager& fx = *v.effects;
  fx.ssr_max_steps = v.ssr_max_steps;
  fx.ssr_thickness = v.ssr_thickness;
  fx.ssr_enabled = v.ssr_enabled;
  if (!fx.ssr) return;
  screen_space::SsrSettings& s = fx.ssr->settings;
  s.max_steps = v.ssr_max_steps;
  s.thickness = v.ssr_thickness;
  s.max_distance = 32.0f;
  s.intensity = 5.0f;
  // The max guards against a zero-sized G-buffer: width 0 gives 1/1 = 1.0, and width 1920 gives
  // 1/1920.
  s.inv_resolution[0] = 1.0f / static_cast<float>(std::max(fx.gbuffer.config.width, 1u));
  s.inv_resolution[1] = 1.0f / static_cast<float>(std::max(fx.gbuffer.config.height, 1u));
  s._pad[0] = s._pad[1] = 0.0f;
  screen_space::upload_ssr_settings(*fx.ssr, v.queue.get());
}

}  // namespace mervane::viewer
