#pragma once
// The height-field compute passes run before the main terrain pass: horizon
// ambient occlusion and sun visibility, each at a fraction of the internal
// render size into an R32Float texture kept between frames.
//
//   auto ran = compute_height_ao(r, encoder, height_view, {w, h}, {cols, rows}, params);
//   if (!ran) return ran.error();
//   WGPUTextureView v = *ran ? r.height_ao.sample_view.get() : r.height_ao_fallback_view.get();
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "gpu/handle.hpp"
#include "terrain/params/record.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

struct TerrainRenderer;

// Made once per renderer.
struct HeightPassPipeline {
  gpu::BindGroupLayout layout;
  gpu::ComputePipeline pipeline;
  gpu::Buffer uniforms;
};

// The output of one pass, recreated when its size changes.
struct HeightPassTarget {
  std::mutex mutex;
  uint32_t width = 0;
  uint32_t height = 0;
  gpu::Texture texture;
  gpu::TextureView storage_view;
  gpu::TextureView sample_view;
};

struct HeightPassSizes {
  std::array<uint32_t, 2> render;  // internal render width, height
  std::array<uint32_t, 2> map;     // height-map columns, rows
};

// Output size of a pass: clamp(scale, 0.1, 1) times the render size, at least 1.
std::array<uint32_t, 2> height_pass_size(float resolution_scale, uint32_t width, uint32_t height);

// True when dispatched, false when the section is off.
Result<bool, std::string> compute_height_ao(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                            WGPUTextureView height_view, const HeightPassSizes& sizes,
                                            const TerrainRenderParams& params);
Result<bool, std::string> compute_sun_visibility(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                                 WGPUTextureView height_view, const HeightPassSizes& sizes,
                                                 const TerrainRenderParams& params);

}  // namespace mervane::terrain
