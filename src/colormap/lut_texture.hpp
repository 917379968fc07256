#pragma once
// 256x1 GPU lookup textures of colour ramps, with their view and sampler
// (clamp to edge, linear filtering). A built-in ramp's texture always yields
// linear colour to shaders: either an sRGB format holding the sRGB bytes, or
// Rgba8Unorm holding bytes linearised on the CPU (forced by the presence of
// QZ_FORCE_LUT_UNORM). A Colormap1D table is uploaded as stored bytes.
#include <cstdint>
#include <span>
#include <string>

#include "colormap/builtin.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::colormap {

struct ColormapLut {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Sampler sampler;
  WGPUTextureFormat format = WGPUTextureFormat_RGBA8UnormSrgb;
  std::string format_name;  // "Rgba8UnormSrgb" or "Rgba8Unorm"
};

struct Colormap1DLut {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Sampler sampler;
};

// True when QZ_FORCE_LUT_UNORM is present in the environment (any value).
bool force_lut_unorm();

// Labels "colormap-lut" and "colormap-lut-sampler" (the sampler is shared
// through the device's pipeline cache). The error is a text:
// the ramp's own error, or the GPU layer's naming the failed object.
Result<ColormapLut, std::string> create_colormap_lut_texture(gpu::PipelineCache& cache, WGPUQueue queue,
                                                             WGPUAdapter adapter, BuiltinColormap colormap);

// Labels "colormap1d-lut" and "colormap1d-lut-sampler"; format Rgba8Unorm.
// A table that is not 1024 bytes: "Invalid colormap data length: expected
// 1024 bytes, got <n>", and nothing is created.
Result<Colormap1DLut, std::string> create_colormap1d_lut_texture(gpu::PipelineCache& cache, WGPUQueue queue,
                                                                 std::span<const uint8_t> table);

}  // namespace mervane::colormap
