#pragma once
// Resolve of the terrain snapshot's motion-blur accumulation: the sum of N
// sample images (accumulated additively in an Rgba16Float target by the
// frame renderer's sample loop) divided by N, alpha 1, in one full-screen
// pass. The resources live in the Viewer.
//
//   auto resolve = create_motion_blur_resolve(cache, device, surface_format);
//   ... N samples added into accum ...
//   resolve_motion_blur(*resolve, encoder, accum_view, output_view, w, h, N);
#include <array>
#include <cstdint>
#include <string>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::viewer::terrain_scene {

struct MotionBlurUniforms {
  std::array<float, 4> screen_dims{1, 1, 1, 1};   // width, height, 1 / width, 1 / height
  std::array<float, 4> sample_count{1, 0, 0, 0};  // N
};
static_assert(sizeof(MotionBlurUniforms) == 32);

struct MotionBlurResolve {
  gpu::Device device;
  gpu::BindGroupLayout bind_group_layout;  // "motion_blur.bind_group_layout"
  gpu::RenderPipeline pipeline;            // "motion_blur.resolve_pipeline"
  gpu::Sampler sampler;                    // "motion_blur.sampler"
};

// The resolve for outputs of `format` (the terrain scene's colour format).
Result<MotionBlurResolve, std::string> create_motion_blur_resolve(gpu::PipelineCache& cache,
                                                                 const gpu::Device& device,
                                                                 WGPUTextureFormat format);

// Records "motion_blur.resolve_pass" into `output`; a sample count of 0
// counts as 1.
Result<void, std::string> resolve_motion_blur(const MotionBlurResolve& resolve, WGPUCommandEncoder encoder,
                                              WGPUTextureView accumulation, WGPUTextureView output, uint32_t width,
                                              uint32_t height, uint32_t sample_count);

}  // namespace mervane::viewer::terrain_scene
