/*
 * Ties the Scene's text overlay renderer to Scene state. The Scene holds the on flag, the opacity
 * and the rectangle list, and each setter mirrors its value into the renderer's uniforms when a
 * renderer is in the slot. record_native_text rewrites those uniforms every frame before drawing,
 * so the Scene's values override whatever was written earlier.
 */
#include "scene/native_text.hpp"

#include <algorithm>
#include <string>

#include "gpu/error_scope.hpp"
#include "util/finite.hpp"

namespace mervane::scene {

gpu::Expected<std::shared_ptr<TextOverlayRenderer>> build_scene_text_overlay(const Scene& s) {
  auto made = TextOverlayRenderer::create(s.device.get(), *s.cache, kColorFormat);
  if (!made) return made.error();
  auto out = std::make_shared<TextOverlayRenderer>(std::move(made).value());
  out->uniforms.resolution[0] = float(s.width);
  out->uniforms.resolution[1] = float(s.height);
  out->uniforms.alpha = 1.0f;
  // Built switched off; switch_native_text or the frame step turns it on.
  out->uniforms.enabled = 0.0f;
  out->write_uniforms(s.queue.get());
  return out;
}

TextOverlayInstance native_text_instance(float x, float y, float w, float h, const float uv[4], const float rgba[4]) {
  // For finite input, a rectangle at x = -5 with width 20 is stored as spanning 0 to 15.
  TextOverlayInstance out{{max_or_low(x, 0.0f), max_or_low(y, 0.0f)},
                          {max_or_low(x + w, 0.0f), max_or_low(y + h, 0.0f)},
                          {uv[0], uv[1]},
                          {uv[2], uv[3]},
                          {}};
  for (int i = 0; i < 4; ++i) out.color[i] = clamp_or_low(rgba[i], 0.0f, 1.0f);
  return out;
}

void switch_native_text(Scene& s, bool on) {
  s.flags.text_overlay_enabled = on;
  if (TextOverlayRenderer* t = s.slots.text_overlay.get()) {
    t->uniforms.enabled = on ? 1.0f : 0.0f;
    t->write_uniforms(s.queue.get());
  }
}

void set_native_text_alpha(Scene& s, float alpha) {
  // Kept in the Scene too, so record_native_text can reapply it to a renderer built later.
  s.native_text_alpha = clamp_or_low(alpha, 0.0f, 1.0f);
  if (TextOverlayRenderer* t = s.slots.text_overlay.get()) {
    t->uniforms.alpha = s.native_text_alpha;
    t->write_uniforms(s.queue.get());
  }
}

void clear_native_text(Scene& s) {
  s.native_text_instances.clear();
  if (s.slots.text_overlay) s.slots.text_overlay->instance_count = 0;
}

SceneResult<void> set_native_text_atlas(Scene& s, const Rgba8Image& atlas, std::optional<uint32_t> channels,
                                        std::optional<float> smoothing) {
  WGPUDevice d = s.device.get();
  gpu::ErrorScope scope(d);
  auto fail = [&](const std::string& m) -> SceneError {
    // An error caught by the device scope takes precedence over the message of the failed call.
    if (auto e = scope.finish()) return {SceneError::Kind::Runtime, "Atlas upload failed: " + e->message};
    return {SceneError::Kind::Runtime, "Atlas upload failed: " + m};
  };
  auto uploaded = upload_rgba8_texture(d, s.queue.get(), "text_msdf_atlas", atlas, WGPUTextureFormat_RGBA8Unorm);
  if (!uploaded) return fail(uploaded.error().message);
  TextOverlayRenderer* t = s.slots.text_overlay.get();
  if (!t) return {};
  // Swapping puts the new atlas in the renderer and leaves the old one in uploaded, so each
  // failure path below can swap it back.
  std::swap(t->atlas_texture, uploaded->texture);
  std::swap(t->atlas_view, uploaded->view);
  if (auto ok = t->set_atlas(d); !ok) {
    std::swap(t->atlas_texture, uploaded->texture);
    std::swap(t->atlas_view, uploaded->view);
    return fail(ok.error().message);
  }
  if (auto e = scope.finish()) {
    std::swap(t->atlas_texture, uploaded->texture);
    std::swap(t->atlas_view, uploaded->view);
    (void)t->set_atlas(d);
    return SceneError{SceneError::Kind::Runtime, "Atlas upload failed: " + e->message};
  }
  // Channel counts of 3 or more become 3 and anything else becomes 1: 4 gives 3, 2 gives 1.
  if (channels) t->uniforms.channels = *channels >= 3 ? 3.0f : 1.0f;
  if (smoothing) t->uniforms.smoothing = std::max(*smoothing, 0.1f);
  t->write_uniforms(s.queue.get());
  return {};
}

gpu::Status record_native_text(Scene& s, WGPURenderPassEncoder pass) {
  TextOverlayRenderer* t = s.slots.text_overlay.get();
  if (!s.flags.text_overlay_enabled || !t) return {};
  t->uniforms.resolution[0] = float(s.width);
  t->uniforms.resolution[1] = float(s.height);
  t->uniforms.alpha = std::clamp(s.native_text_alpha, 0.0f, 1.0f);
  t->uniforms.enabled = 1.0f;
  t->write_uniforms(s.queue.get());
  // An empty list skips the upload, so the draw uses the renderer's current instance count.
  if (!s.native_text_instances.empty())
    if (auto ok = t->upload_instances(s.device.get(), s.native_text_instances); !ok) return ok.error();
  t->render(pass);
  return {};
}

}  // namespace mervane::scene
