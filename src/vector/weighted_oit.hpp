#pragma once
// Weighted blended order-independent transparency: an Rgba16Float
// accumulation target, an R16Float reveal target and a Depth32Float target
// that transparency pipelines draw into in any order, and a compose pass
// that resolves them: the weighted average colour premultiplied by
// 1 - reveal, blended over the output target, which does the only encoding.
//
//   auto oit = WeightedOit::create(cache, w, h, WGPUTextureFormat_RGBA8UnormSrgb);
//   { auto pass = oit->begin_accumulation(encoder); ...draws...; end }
//   { pass on an output view; oit->compose(pass); end }
#include <cstdint>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::vector {

inline constexpr WGPUTextureFormat kAccumulationFormat = WGPUTextureFormat_RGBA16Float;
inline constexpr WGPUTextureFormat kRevealFormat = WGPUTextureFormat_R16Float;
inline constexpr WGPUTextureFormat kOitDepthFormat = WGPUTextureFormat_Depth32Float;

// What every pipeline drawing into the accumulation pass writes to: location
// 0 (rgb * w, w) added, location 1 (1 - w) multiplied into the reveal, with
// the weight w = coverage x the colour's alpha.
std::vector<gpu::ColorTarget> oit_color_targets();
// Depth writes off, compare always, no bias.
gpu::DepthState oit_depth_state();

class WeightedOit {
 public:
  static gpu::Expected<WeightedOit> create(gpu::PipelineCache& cache, uint32_t width, uint32_t height,
                                           WGPUTextureFormat output_format);

  // Accumulation cleared to (0, 0, 0, 0), reveal to 1, depth to 1; with
  // `pick`, an R32Uint view, that target third, cleared to 0.
  gpu::RenderPassEncoder begin_accumulation(WGPUCommandEncoder encoder, WGPUTextureView pick = nullptr) const;
  // Records the full-screen resolve into a pass on a target of the output format.
  void compose(WGPURenderPassEncoder pass) const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  uint32_t width_ = 0, height_ = 0;
  gpu::Texture accumulation_, reveal_, depth_;
  gpu::TextureView accumulation_view_, reveal_view_, depth_view_;
  gpu::RenderPipeline pipeline_;
  gpu::BindGroup bind_group_;
};

}  // namespace mervane::vector
