#pragma once
// The GPU programs of the image-based lighting: shader modules, the four
// bind group layouts, the four compute pipelines and the three samplers,
// taken from the device's pipeline cache, so they are made once per device
// and every IblRenderer on it shares them.
//
//   auto p = ibl_pipelines(*ctx.cache);    // IblPipelines, or the GPU error
//   wgpuComputePassEncoderSetPipeline(pass, p->equirect_pipeline.get());
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::ibl {

struct IblPipelines {
  gpu::BindGroupLayout equirect_layout;  // "ibl.precompute.equirect.layout"
  gpu::BindGroupLayout convolve_layout;  // "ibl.precompute.convolve.layout"
  gpu::BindGroupLayout brdf_layout;      // "ibl.precompute.brdf.layout"
  gpu::BindGroupLayout runtime_layout;   // "ibl.runtime.pbr.layout"
  gpu::ComputePipeline equirect_pipeline;
  gpu::ComputePipeline irradiance_pipeline;
  gpu::ComputePipeline specular_pipeline;
  gpu::ComputePipeline brdf_pipeline;
  gpu::Sampler runtime_sampler;   // "ibl.runtime.sampler"
  gpu::Sampler equirect_sampler;  // "ibl.precompute.equirect.sampler"
  gpu::Sampler env_sampler;       // "ibl.env.sampler", what renderers bind with the shared maps
};

// References to the cache's objects, made there on first use. A failed
// creation is not cached: the next call tries again.
gpu::Expected<IblPipelines> ibl_pipelines(gpu::PipelineCache& cache);

}  // namespace mervane::ibl
