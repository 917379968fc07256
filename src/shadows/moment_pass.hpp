#pragma once
// The compute pass that fills a moment texture from cascaded depth maps, one
// layer per cascade (VSM, EVSM or MSM moments; shaders/shadows/
// moment_generation.compute.wgsl).
//
//   auto pass = shadows::create_moment_pass(cache);
//   pass->bind_group = <depth array view, moment storage view, pass->params>  // every frame
//   shadows::execute_moment_pass(*pass, queue, encoder, technique, cascades, size, pos_exp, neg_exp);
#include <cstddef>
#include <cstdint>
#include <string>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "shadows/csm_renderer.hpp"
#include "util/error.hpp"

namespace mervane::shadows {

// Mirrors `MomentGenParams` (uniform, 48 bytes).
struct MomentGenParams {
  uint32_t technique = 3;  // 3 VSM, 4 EVSM, 5 MSM; others as VSM
  uint32_t cascade_count = 0;
  float evsm_positive_exp = 0.0f;
  float evsm_negative_exp = 0.0f;
  uint32_t shadow_map_size = 0;
  uint32_t gap[3] = {0, 0, 0};
  uint32_t padding[3] = {0, 0, 0};
  uint32_t tail = 0;
};
static_assert(sizeof(MomentGenParams) == 48);
static_assert(offsetof(MomentGenParams, shadow_map_size) == 16);
static_assert(offsetof(MomentGenParams, padding) == 32);

struct MomentPass {
  gpu::ComputePipeline pipeline;      // "moment_gen_pipeline"
  gpu::BindGroupLayout layout;        // "moment_gen_bind_group_layout"
  gpu::Device device;
  gpu::Buffer params;                 // "moment_gen_params"
  gpu::BindGroup bind_group;          // set by the caller before each execution
};

Result<MomentPass, std::string> create_moment_pass(gpu::PipelineCache& cache);

// The largest positive EVSM exponent whose moments (exp(c d) and its square,
// d in [0, 1]) stay finite in a half-float map: ln(65504) / 2. The moment
// pass and the shader's depth warp must both use the clamped value.
inline constexpr float kMaxEvsmPositiveExponent = 5.54f;
float clamp_evsm_positive_exponent(float exponent);

// Writes the parameters (positive exponent clamped) and records
// "moment_generation_pass" with ceil(size / 8)^2 x cascade_count workgroups. Without a bind group:
// "Bind group must be prepared before execution", nothing recorded.
Result<void, std::string> execute_moment_pass(const MomentPass& pass, WGPUQueue queue, WGPUCommandEncoder encoder,
                                              uint32_t technique, uint32_t cascade_count, uint32_t shadow_map_size,
                                              float evsm_positive_exp, float evsm_negative_exp);

// The hand-off from the depth maps of `csm` to its moment maps: views of the
// first `cascade_count` layers ("csm_full_shadow_view", "moment_storage_view"),
// a fresh "moment_gen_bind_group" in `pass`, then execute_moment_pass.
// Nothing is recorded when `csm` has no moment maps.
Result<void, std::string> record_csm_moments(MomentPass& pass, const CsmRenderer& csm, WGPUQueue queue,
                                             WGPUCommandEncoder encoder, uint32_t technique, uint32_t cascade_count,
                                             float evsm_positive_exp, float evsm_negative_exp);

}  // namespace mervane::shadows
