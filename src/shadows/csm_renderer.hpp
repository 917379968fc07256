#pragma once
// The GPU resources of one set of cascaded shadow maps: the Depth32Float
// array "csm_shadow_maps" with one view per cascade, the comparison sampler,
// the optional Rgba16Float moment array and the "csm_uniforms" buffer with
// its CPU mirror. The shadow passes fill and refresh them.
//
//   auto csm = shadows::create_csm_resources(cache, config);
//   if (!csm) return csm.error();   // "csm_shadow_maps: <GPU text>"
#include <string>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "shadows/csm_config.hpp"
#include "shadows/csm_uniforms.hpp"
#include "util/error.hpp"

namespace mervane::shadows {

struct CsmRenderer {
  CsmConfig config;
  std::vector<gpu::TextureView> cascade_views;  // "csm_shadow_map_view_<i>"
  gpu::Texture shadow_maps;                     // "csm_shadow_maps"
  gpu::Texture moment_maps;                     // "csm_evsm_maps"; null unless enable_evsm
  gpu::Buffer uniform_buffer;                   // "csm_uniforms"
  gpu::Sampler shadow_sampler;                  // "csm_shadow_sampler"
  CsmUniforms uniforms;                         // written to the buffer by the shadow passes
};

// The mirror's values before the first shadowed frame.
CsmUniforms initial_csm_uniforms();

// Creates the objects on the cache's device in the order of the fields
// above (buffer, maps, views, sampler, moments); writes nothing to the GPU.
Result<CsmRenderer, std::string> create_csm_resources(gpu::PipelineCache& cache, const CsmConfig& config);

}  // namespace mervane::shadows
