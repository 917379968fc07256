/*
 * Uploads 256 height-curve values into a 256 x 1 R32Float texture that can be copied into and
 * sampled, and returns it with a view. Any wrong length or failing GPU step returns its message
 * instead of a texture.
 */
#include "terrain/renderer/height_curve_lut.hpp"

#include "gpu/resources.hpp"

namespace mervane::terrain {

Result<HeightCurveLutTexture, std::string> create_height_curve_lut(WGPUDevice device, WGPUQueue queue,
                                                                   std::span<const float> values) {
  constexpr const char* kLabel = "terrain.height_curve_lut";
  if (values.size() != 256) return std::string("height_curve_lut must have length 256");
  auto tex = gpu::create_texture(device, {.label = kLabel, .width = 256, .format = WGPUTextureFormat_R32Float,
                                          .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!tex) return tex.error().message;
  // Bytes per row is 1024, which is 256 floats of 4 bytes each in one row. This equals
  // size_bytes() for a valid input.
  if (auto ok = gpu::write_texture_2d(device, queue, tex->get(), values.data(), values.size_bytes(), 1024, 256, 1);
      !ok)
    return ok.error().message;
  auto view = gpu::create_view(tex->get(), "");
  if (!view) return view.error().message;
  return HeightCurveLutTexture{std::move(tex).value(), std::move(view).value()};
}

}  // namespace mervane::terrain
