#pragma once
// The GI composite and debug compute programs: baseline lighting combined
// with the SSAO, SSGI and SSR outputs into "viewer.gi.output.hdr", and the
// three contributions packed into "viewer.gi.debug". The viewer builds the
// pass on first use and rebuilds it at the new size on every resize.
//
//   if (auto s = ensure_gi_pass(viewer); !s) return s.error();   // "Failed to create GiPass: ..."
//   record_gi_composite_and_debug(viewer, encoder, timing_or_null);
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane {
class GpuTimingManager;
}

namespace mervane::viewer {

struct Viewer;

// The composite's uniform block "p5.gi.composite.params".
struct GiCompositeParams {
  uint32_t ao_enable = 1;
  uint32_t ssgi_enable = 1;
  uint32_t ssr_enable = 1;
  uint32_t _pad0 = 0;
  float ao_weight = 1.0f;
  float ssgi_weight = 1.0f;
  float ssr_weight = 1.0f;
  float energy_cap = 1.05f;
};
static_assert(sizeof(GiCompositeParams) == 32);
static_assert(offsetof(GiCompositeParams, ao_weight) == 16);
static_assert(offsetof(GiCompositeParams, energy_cap) == 28);

struct GiPass {
  gpu::ShaderModule composite_shader, debug_shader;
  gpu::BindGroupLayout composite_bgl, debug_bgl;
  gpu::PipelineLayout composite_layout, debug_layout;
  gpu::ComputePipeline composite_pipeline, debug_pipeline;
  gpu::Buffer params_buffer;  // 32 bytes, uniform and copy destination
  uint32_t width = 0, height = 0;  // the dispatch size
  float composite_time_ms = 0.0f, debug_time_ms = 0.0f;  // CPU recording time of the last run
  GiCompositeParams params;
};

// The pipeline layout "p5.gi.<name>.layout" over `bgl` and the compute
// pipeline "p5.gi.<name>.pipeline"; entry `cs_gi_debug` for "debug",
// `cs_gi_composite` for any other name.
gpu::Expected<std::pair<gpu::PipelineLayout, gpu::ComputePipeline>> create_p5_gi_compute_pipeline(
    gpu::PipelineCache& cache, WGPUBindGroupLayout bgl, WGPUShaderModule module, std::string_view name);

// Both programs, their layouts and the params buffer with the initial block,
// for a dispatch of width x height. Modules, layouts and pipelines come from
// `cache` (made once per device); the buffer is the pass's own.
gpu::Expected<GiPass> create_gi_composite_pipelines(WGPUDevice device, gpu::PipelineCache& cache, uint32_t width,
                                                    uint32_t height);

// Builds the viewer's pass at the surface size when it has none; the error
// is "Failed to create GiPass: <GPU error>".
Result<void, std::string> ensure_gi_pass(Viewer& viewer);

// A resize's rebuild of an existing pass at width x height; on failure
// prints "Failed to recreate GiPass after resize: <error>" and drops the
// pass, which later resizes do not bring back.
void rebuild_gi_pass(Viewer& viewer, uint32_t width, uint32_t height);

// The block of one run: a toggle is on when the effects list holds its
// effect (SSR also needs `ssr_enabled`); the weights are the viewer's,
// unclamped; the cap 1.05.
GiCompositeParams gi_composite_params(const Viewer& viewer);

// What the two programs read and write.
struct GiCompositeViews {
  WGPUTextureView baseline = nullptr, diffuse = nullptr, spec = nullptr;
  WGPUTextureView ao = nullptr, ssgi = nullptr, ssr = nullptr;
  WGPUTextureView normal = nullptr, material = nullptr;
  WGPUTextureView output = nullptr, debug = nullptr;
};

// The viewer's views: the sources chosen by which effect renderers exist
// (SSAO resolved, SSGI upscaled or filtered, "p5.ssr.final"), falling back
// to the material image and, for SSR, the lit output. Needs the effects
// manager.
GiCompositeViews gi_composite_views(const Viewer& viewer);

// Writes `params` into the pass's buffer and records "p5.gi.composite.pass"
// (inside the timing scope "p5.composite" when `timing` is given) and
// "p5.gi.debug.pass", each dispatched over the pass's size; stores `params`
// and the two recording times in the pass.
gpu::Status record_gi_composite_passes(WGPUDevice device, WGPUQueue queue, WGPUCommandEncoder encoder, GiPass& pass,
                                       const GiCompositeViews& views, const GiCompositeParams& params,
                                       GpuTimingManager* timing);

// The viewer's run of the above with its views and its block; `timing` is
// the caller's active timing manager or null. Needs `gi_pass` and the
// effects manager.
gpu::Status record_gi_composite_and_debug(Viewer& viewer, WGPUCommandEncoder encoder, GpuTimingManager* timing);

}  // namespace mervane::viewer
