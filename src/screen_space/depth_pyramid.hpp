#pragma once
// The minimum-depth pyramid "p5.hzb.pyramid": R32Float, one mip level per
// halving down to 1 x 1. Level 0 is a copy of the caller's depth buffer;
// every texel of level n holds the minimum of the level n - 1 texels it
// covers. A level of odd size folds its last column and row into the last
// texel of the next level, so the pyramid never misses a texel.
#include <cstdint>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::screen_space {

struct DepthPyramid {
  gpu::Texture texture;  // copy source, texture binding, storage binding
  gpu::BindGroupLayout copy_layout;
  gpu::BindGroupLayout down_layout;
  gpu::ComputePipeline copy_pipeline;
  gpu::ComputePipeline down_pipeline;
  uint32_t mip_count = 1;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Bit length of max(width, height), at least 1.
uint32_t hzb_mip_count(uint32_t width, uint32_t height);

// One downsample pass: the level it writes, its size and its workgroups.
struct HzbPass {
  uint32_t level = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t groups_x = 0;
  uint32_t groups_y = 0;
};
// The downsample passes of a width x height pyramid, level 1 first.
std::vector<HzbPass> hzb_down_passes(uint32_t width, uint32_t height);

// Pipelines come from `cache`; the size is the caller's to check.
Result<DepthPyramid> create_depth_pyramid(gpu::PipelineCache& cache, uint32_t width, uint32_t height);

// Records the copy pass "p5.hzb.pass.copy" from `depth_view` (a 2-D view of a
// depth texture with texture-binding usage) and one "p5.hzb.pass.down" pass
// per level. A view the copy layout refuses is a Render error and records nothing.
VoidResult record_hzb_build(const DepthPyramid& hzb, WGPUDevice device, WGPUCommandEncoder encoder,
                            WGPUTextureView depth_view);

}  // namespace mervane::screen_space
