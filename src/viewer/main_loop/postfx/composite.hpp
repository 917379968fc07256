#pragma once
// The composite of the deferred path: the image the visualisation mode
// chooses, over the sky and under the fog, drawn on snapshot frames into
// "viewer.snapshot.offscreen" at the surface size.
#include <utility>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::viewer {

struct Viewer;

// "viewer.comp.bgl" and "viewer.comp.pipeline" for a target of `format`.
gpu::Expected<std::pair<gpu::BindGroupLayout, gpu::RenderPipeline>> create_composite_pipeline(
    gpu::PipelineCache& cache, WGPUTextureFormat format);

// "viewer.fog.zero": the 1x1 zero image the composite reads while fog is off.
gpu::Status create_fog_zero_texture(Viewer& viewer);

// The view the composite shows for viz_mode / gi_viz_mode; in the lit view
// the history the resolve has just written when it ran this frame.
WGPUTextureView composite_source(const Viewer& viewer, bool taa_ran);

// The far value: viz_depth_max when set, else the camera's far distance.
float composite_far(const Viewer& viewer);

// Uploads the parameter block and, with a snapshot pending, draws the
// composite into a new "viewer.snapshot.offscreen" that replaces
// snapshot_texture. A refused texture prints "Snapshot failed: ..." and
// clears the request.
void record_composite(Viewer& viewer, WGPUCommandEncoder encoder, bool taa_ran);

}  // namespace mervane::viewer
