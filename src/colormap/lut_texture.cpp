/*
 * Uploads 256-entry colour tables as 256x1 GPU textures with a matching sampler. create_lut
 * creates the texture, writes the table, makes a view and then the sampler, returning the first
 * failure text. create_colormap_lut_texture feeds it a built-in ramp in an sRGB or linear format;
 * create_colormap1d_lut_texture feeds it a caller's table in a plain unorm format. On success the
 * objects are moved into the returned struct.
 */
#include "colormap/lut_texture.hpp"

#include <cstdlib>

#include "gpu/error_scope.hpp"
#include "gpu/names.hpp"
#include "gpu/resources.hpp"

namespace mervane::colormap {
namespace {

constexpr uint32_t kEntries = 256;
// 256 RGBA8 texels make 1024 bytes, the size of RgbaTable and the length the 1D entry point
// demands.
constexpr size_t kTableBytes = kEntries * 4;

// Holds the three created objects so both public functions can move them into their own result
// types.
struct LutObjects {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Sampler sampler;
};

// Clamp to edge on every axis, linear within a level, nearest between
// levels, LOD 0..32, no comparison, anisotropy 1.
Result<gpu::Sampler, std::string> create_lut_sampler(WGPUDevice device, std::string_view label) {
  WGPUSamplerDescriptor desc{};
  desc.label = gpu::sv(label);
  desc.addressModeU = WGPUAddressMode_ClampToEdge;
  desc.addressModeV = WGPUAddressMode_ClampToEdge;
  desc.addressModeW = WGPUAddressMode_ClampToEdge;
  desc.magFilter = WGPUFilterMode_Linear;
  desc.minFilter = WGPUFilterMode_Linear;
  desc.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  desc.lodMinClamp = 0.0f;
  desc.lodMaxClamp = 32.0f;
  desc.compare = WGPUCompareFunction_Undefined;
  desc.maxAnisotropy = 1;
  // The error scope collects errors raised while the sampler is created. A reported error and a
  // null handle produce separate messages.
  gpu::ErrorScope scope(device);
  gpu::Sampler sampler(wgpuDeviceCreateSampler(device, &desc));
  if (auto e = scope.finish()) return "failed to create sampler \"" + std::string(label) + "\": " + e->message;
  if (!sampler) return "failed to create sampler \"" + std::string(label) + "\": no sampler returned";
  return sampler;
}

// A 256x1 texture holding `table`, its default view and the LUT sampler.
Result<LutObjects, std::string> create_lut(WGPUDevice device, WGPUQueue queue, std::string_view label,
                                           std::string_view sampler_label, WGPUTextureFormat format,
                                           std::span<const uint8_t> table) {
  // CopyDst lets write_texture_2d fill the texture; TextureBinding lets shaders sample it.
  auto texture = gpu::create_texture(device, {.label = label,
                                              .width = kEntries,
                                              .height = 1,
                                              .format = format,
                                              .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!texture) return std::move(texture).error().message;
  // The whole table is one row, so bytes per row equals the table size.
  if (auto ok = gpu::write_texture_2d(device, queue, texture->get(), table.data(), table.size(), kTableBytes,
                                      kEntries, 1);
      !ok)
    return "failed to upload texture \"" + std::string(label) + "\": " + ok.error().message;
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return std::move(view).error().message;
  auto sampler = create_lut_sampler(device, sampler_label);
  if (!sampler) return std::move(sampler).error();
  return LutObjects{std::move(texture).value(), std::move(view).value(), std::move(sampler).value()};
}

}  // namespace

// Only the variable's presence matters: any value, including "0", selects the unorm path.
bool force_lut_unorm() { return std::getenv("QZ_FORCE_LUT_UNORM") != nullptr; }

Result<ColormapLut, std::string> create_colormap_lut_texture(WGPUDevice device, WGPUQueue queue,
                                                             WGPUAdapter adapter, BuiltinColormap colormap) {
  // Going through the name reuses the same table lookup and error text as colormap_rgba_lut.
  auto srgb = colormap_rgba_lut(name_of(colormap));
  if (!srgb) return std::move(srgb).error();
  // webgpu.h offers no per-adapter usage query; copy-destination and
  // texture-binding are core capabilities of Rgba8UnormSrgb on every WebGPU
  // adapter, so only the environment variable selects the linear path.
  (void)adapter;
  const bool srgb_path = !force_lut_unorm();
  const WGPUTextureFormat format = srgb_path ? WGPUTextureFormat_RGBA8UnormSrgb : WGPUTextureFormat_RGBA8Unorm;
  // With the sRGB format the GPU decodes to linear when sampling, so the bytes go up as stored.
  // The unorm format does no decoding, so the table is converted to linear bytes here first.
  // Either way the shader reads linear values.
  const RgbaTable data = srgb_path ? srgb.value() : srgb_table_to_linear(srgb.value());
  auto objects = create_lut(device, queue, "colormap-lut", "colormap-lut-sampler", format, data);
  if (!objects) return std::move(objects).error();
  LutObjects& o = objects.value();
  // The format's name is kept alongside the format for reporting.
  return ColormapLut{std::move(o.texture), std::move(o.view), std::move(o.sampler), format,
                     gpu::texture_format_name(format)};
}

Result<Colormap1DLut, std::string> create_colormap1d_lut_texture(WGPUDevice device, WGPUQueue queue,
                                                                 std::span<const uint8_t> table) {
  // The caller's table must be exactly 256 RGBA8 entries; 768 bytes of RGB, for example, fail
  // here.
  if (table.size() != kTableBytes)
    return "Invalid colormap data length: expected 1024 bytes, got " + std::to_string(table.size());
  auto objects =
      create_lut(device, queue, "colormap1d-lut", "colormap1d-lut-sampler", WGPUTextureFormat_RGBA8Unorm, table);
  if (!objects) return std::move(objects).error();
  LutObjects& o = objects.value();
  return Colormap1DLut{std::move(o.texture), std::move(o.view), std::move(o.sampler)};
}

}  // namespace mervane::colormap
