#pragma once
// The GPU programs of the image-based lighting: shader modules, the four
// bind group layouts, the four compute pipelines and the two samplers. They
// are made once per device and kept for the process; every IblRenderer on
// that device shares them.
//
//   auto p = ibl_pipelines(device);    // shared_ptr<const IblPipelines>, or the GPU error
//   wgpuComputePassEncoderSetPipeline(pass, (*p)->equirect_pipeline.get());
#include <memory>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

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

// The device's programs, built on first use. A failed build is not kept:
// the next call tries again.
gpu::Expected<std::shared_ptr<const IblPipelines>> ibl_pipelines(WGPUDevice device);

}  // namespace mervane::ibl
