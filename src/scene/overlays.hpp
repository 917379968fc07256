#pragma once
// The Scene's overlay compositor: building it for the main pass, uploading
// overlay images and the uniform edits of the Python overlay methods. Every
// edit writes the whole uniform block; a refused call changes nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "scene/overlay_renderer.hpp"
#include "scene/scene.hpp"

namespace mervane::scene {

// Tightly packed RGBA8 rows, top to bottom.
struct Rgba8Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// A zero side or one beyond maxTextureDimension2D is Kind::Value naming `arg`.
SceneResult<void> check_image_size(const Scene& s, uint32_t rows, uint32_t columns, const char* arg);

struct UploadedTexture {
  gpu::Texture texture;
  gpu::TextureView view;
};
// A W x H texture of `format` (one mip, one sample, COPY_DST | TEXTURE_BINDING)
// holding the rows, each padded to 256 bytes for the copy.
gpu::Expected<UploadedTexture> upload_rgba8_texture(WGPUDevice device, WGPUQueue queue, std::string_view label,
                                                    const Rgba8Image& image, WGPUTextureFormat format);

// A compositor for the Scene's overlay pass (the resolved colour target, one
// sample), carrying over the uniforms and overlay image of `previous` when
// given, bound to the Scene's height view and `normal_view` (the depth it
// drapes by), its uniforms written. The Scene is not changed.
gpu::Expected<std::shared_ptr<OverlayRenderer>> build_scene_overlay(const Scene& s, WGPUTextureView normal_view,
                                                                    const OverlayRenderer* previous);

// The overlay pass of render_png, after the main pass: the composite draped
// over the terrain by the resolved "scene-normal" depth, then the
// screen-space text on top. Recorded only when either has work; an error is
// the text step's.
gpu::Status record_scene_overlays(Scene& s, WGPUCommandEncoder encoder);

// Rebinds the compositor (when present) to the Scene's height and normal views.
gpu::Status rebind_scene_overlay(Scene& s);

// Uploads `image` as the compositor's overlay texture ("scene-overlay-rgba8"
// or "native_overlay_tex"), display bytes as they are (rgba8unorm), and
// rebinds. On an error the previous texture stays bound.
SceneResult<void> set_overlay_image(Scene& s, const char* label, const Rgba8Image& image);

// The overlay_uv of a placement: offset in Scene pixels, scale about the top-left corner.
std::array<float, 4> overlay_placement(const Scene& s, std::optional<std::array<int32_t, 2>> offset_xy,
                                       std::optional<float> scale);

// Writes the compositor's uniform copy to its buffer.
void upload_overlay_uniforms(Scene& s);

}  // namespace mervane::scene
