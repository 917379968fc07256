/*
 * Creates the four G-buffer render targets at the configured size, each a texture plus a 2-D
 * single-mip view, and returns them with the config they were made from.
 */
#include "screen_space/gbuffer.hpp"

#include <string_view>

#include "gpu/resources.hpp"

namespace mervane::screen_space {
namespace {

struct Target {
  gpu::Texture texture;
  gpu::TextureView view;
};

// Texture and view errors both become device errors; on a view failure the texture made just
// before is dropped with its local.
Result<Target> create_target(WGPUDevice device, std::string_view label, std::string_view view_label,
                             WGPUTextureFormat format, WGPUTextureUsage usage, const GBufferConfig& config) {
  auto texture = gpu::create_texture(
      device, {.label = label, .width = config.width, .height = config.height, .format = format, .usage = usage});
  if (!texture) return RenderError::device(texture.error().message);
  auto view = gpu::create_view(texture->get(), view_label,
                               {.dimension = WGPUTextureViewDimension_2D, .mip_count = 1});
  if (!view) return RenderError::device(view.error().message);
  return Target{std::move(texture).value(), std::move(view).value()};
}

}  // namespace

// Depth gets no copy-source usage; the other three do, and only depth's view gets a label. Targets
// are made in struct order and each failure returns at once, dropping the earlier targets. The
// braced list below must follow GBuffer's field order.
Result<GBuffer> create_gbuffer(WGPUDevice device, const GBufferConfig& config) {
  constexpr WGPUTextureUsage kSampled = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding;
  constexpr WGPUTextureUsage kCopyable = kSampled | WGPUTextureUsage_CopySrc;
  auto depth = create_target(device, "gbuffer_depth", "gbuffer_depth_mip0", config.depth_format, kSampled, config);
  if (!depth) return std::move(depth).error();
  auto normal = create_target(device, "gbuffer_normal", "", config.normal_format, kCopyable, config);
  if (!normal) return std::move(normal).error();
  auto material = create_target(device, "gbuffer_material", "", config.material_format, kCopyable, config);
  if (!material) return std::move(material).error();
  auto velocity = create_target(device, "gbuffer_velocity", "", config.velocity_format, kCopyable, config);
  if (!velocity) return std::move(velocity).error();
  return GBuffer{std::move(depth->texture),    std::move(depth->view),    std::move(normal->texture),
                 std::move(normal->view),      std::move(material->texture), std::move(material->view),
                 std::move(velocity->texture), std::move(velocity->view), config};
}

}  // namespace mervane::screen_space
