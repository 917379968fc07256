/*
 * Builds, rebinds, feeds and records the Scene's overlay compositor, and turns placement arguments
 * into its uniform values. build_scene_overlay makes a fresh OverlayRenderer, copies the uniforms
 * and image handles of a previous one, then binds it to the Scene's height view, a given normal
 * view and the height-range buffer. rebind_scene_overlay repeats that binding against the Scene's
 * own normal target. set_overlay_image uploads pixels, swaps them into the renderer and rebinds,
 * swapping back if the rebind fails. record_scene_overlays writes the camera into the uniforms and
 * records one colour pass: the composite first, then the native text.
 */
#include "scene/overlays.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "camera/matrix.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "scene/native_text.hpp"
#include "util/finite.hpp"

namespace mervane::scene {

// The bound is read from the device at call time. With a limit of 8192, 8192x1 passes, while
// 8193x1 or 0x5 return Kind::Value and the message shows both sides.
SceneResult<void> check_image_size(const Scene& s, uint32_t rows, uint32_t columns, const char* arg) {
  const uint32_t max_side = gpu::device_limits(s.device.get()).maxTextureDimension2D;
  if (rows == 0 || columns == 0 || rows > max_side || columns > max_side)
    return SceneError{SceneError::Kind::Value, std::string(arg) + " sides must be between 1 and " +
                                                   std::to_string(max_side) + ", got " + std::to_string(rows) +
                                                   "x" + std::to_string(columns)};
  return {};
}

gpu::Expected<UploadedTexture> upload_rgba8_texture(WGPUDevice device, WGPUQueue queue, std::string_view label,
                                                    const Rgba8Image& image, WGPUTextureFormat format) {
  auto texture = gpu::create_texture(device, {.label = label, .width = image.width, .height = image.height,
                                              .format = format,
                                              .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!texture) return texture.error();
  const size_t row = size_t(image.width) * 4;
  // WebGPU needs each copied row to start on a 256-byte boundary, so the pitch is rounded up. A
  // 100-pixel row is 400 bytes, (400 + 255) & ~255 = 512, so each row gets 112 zero bytes of
  // padding.
  const size_t pitch = (row + 255) & ~size_t(255);
  std::vector<uint8_t> padded(pitch * image.height, 0);
  // Reads width*4 bytes per row for height rows from image.rgba, so the vector must hold at least
  // width*height*4 bytes.
  for (uint32_t r = 0; r < image.height; ++r) std::memcpy(padded.data() + r * pitch, image.rgba.data() + r * row, row);
  if (auto ok = gpu::write_texture_2d(device, queue, texture->get(), padded.data(), padded.size(), uint32_t(pitch),
                                      image.width, image.height);
      !ok)
    return ok.error();
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return view.error();
  return UploadedTexture{std::move(texture).value(), std::move(view).value()};
}

gpu::Expected<std::shared_ptr<OverlayRenderer>> build_scene_overlay(const Scene& s, WGPUTextureView normal_view,
                                                                    const OverlayRenderer* previous) {
  auto made = OverlayRenderer::create(*s.cache, kColorFormat, s.float32_filterable);
  if (!made) return made.error();
  auto out = std::make_shared<OverlayRenderer>(std::move(made).value());
  // Handles are cloned rather than moved because previous is const. Carrying them over keeps the
  // placement and the uploaded image across a rebuild.
  if (previous) {
    out->uniforms = previous->uniforms;
    if (previous->overlay_texture) out->overlay_texture = previous->overlay_texture.clone();
    if (previous->overlay_view) out->overlay_view = previous->overlay_view.clone();
  }
  // The caller's normal_view is used here, not s.targets.normal_view. On failure the new renderer
  // is dropped and the Scene is unchanged.
  if (auto ok = out->rebuild_bind_group(s.device.get(), nullptr, s.height_view.get(), nullptr, normal_view,
                                         s.height_range_buffer.get());
      !ok)
    return ok.error();
  // Written after binding so the carried-over uniforms reach the new buffer before the first draw.
  out->write_uniforms(s.queue.get());
  return out;
}

gpu::Status rebind_scene_overlay(Scene& s) {
  if (!s.slots.overlay) return {};
  return s.slots.overlay->rebuild_bind_group(s.device.get(), nullptr, s.height_view.get(), nullptr,
                                             s.targets.normal_view.get(), s.height_range_buffer.get());
}

gpu::Status record_scene_overlays(Scene& s, WGPUCommandEncoder encoder) {
  OverlayRenderer* ov = s.slots.overlay.get();
  // The composite needs a renderer whose active() is true. Text needs both the flag and a text
  // slot. When neither holds, no pass is begun and the colour target is untouched.
  const bool composite = ov && ov->active();
  const bool native_text = s.flags.text_overlay_enabled && s.slots.text_overlay;
  if (!composite && !native_text) return {};
  if (composite) {
    // The camera is refreshed on every record from proj*view, and uploaded before the pass is
    // encoded.
    set_terrain_view(ov->uniforms, camera::mat4_mul(s.proj, s.view), -1.5f, -1.5f, 3.0f, 3.0f);
    ov->write_uniforms(s.queue.get());
  }
  gpu::RenderPassEncoder pass = gpu::begin_color_pass(encoder, s.targets.color_view.get(), "scene-overlay-rp",
                                                      std::nullopt);
  // The composite is recorded before the text so the text lands on top. The pass is ended even
  // when text recording fails, and that failure is the only error returned.
  if (composite) ov->record(pass.get());
  gpu::Status text = record_native_text(s, pass.get());
  wgpuRenderPassEncoderEnd(pass.get());
  return text;
}

SceneResult<void> set_overlay_image(Scene& s, const char* label, const Rgba8Image& image) {
  // Precondition: the overlay slot must be set, since it is dereferenced directly.
  OverlayRenderer& ov = *s.slots.overlay;
  WGPUDevice d = s.device.get();
  gpu::ErrorScope scope(d);
  auto fail = [&](const std::string& m) -> SceneError {
    // A device error captured by the scope is reported in preference to the local message.
    if (auto e = scope.finish()) return {SceneError::Kind::Runtime, "Overlay upload failed: " + e->message};
    return {SceneError::Kind::Runtime, "Overlay upload failed: " + m};
  };
  auto uploaded = upload_rgba8_texture(d, s.queue.get(), label, image, WGPUTextureFormat_RGBA8Unorm);
  if (!uploaded) return fail(uploaded.error().message);
  // Swapping leaves the old handles in uploaded. They stay alive until return, and the failure
  // path can swap them back.
  std::swap(ov.overlay_texture, uploaded->texture);
  std::swap(ov.overlay_view, uploaded->view);
  if (auto ok = rebind_scene_overlay(s); !ok) {
    std::swap(ov.overlay_texture, uploaded->texture);
    std::swap(ov.overlay_view, uploaded->view);
    return fail(ok.error().message);
  }
  // Even after every step reports success, a device error the scope captured still fails the call.
  if (auto e = scope.finish()) return SceneError{SceneError::Kind::Runtime, "Overlay upload failed: " + e->message};
  return {};
}

std::array<float, 4> overlay_placement(const Scene& s, std::optional<std::array<int32_t, 2>> offset_xy,
                                       std::optional<float> scale) {
  // k is the reciprocal of the scale, whose input first passes through max_or_low with 0.001. A
  // scale of 2 gives 0.5, and no scale gives 1.
  const float k = scale ? 1.0f / max_or_low(*scale, 0.001f) : 1.0f;
  const float ox = offset_xy ? float((*offset_xy)[0]) : 0.0f, oy = offset_xy ? float((*offset_xy)[1]) : 0.0f;
  // A zero side falls back to 1 so the division stays finite. For an 800x600 Scene, offset (80,
  // 60) and scale 2 give {0.05, 0.05, 0.5, 0.5}.
  const float w = s.width ? float(s.width) : 1.0f, h = s.height ? float(s.height) : 1.0f;
  return {k * ox / w, k * oy / h, k, k};
}

void upload_overlay_uniforms(Scene& s) {
  // Does nothing without a compositor. Callers edit its uniforms first, then call this.
  if (s.slots.overlay) s.slots.overlay->write_uniforms(s.queue.get());
}

}  // namespace mervane::scene
