#pragma once
// The GI baseline: the lit output re-run from the current G-buffer, copied
// into "viewer.gi.baseline.hdr" and split by metallic into a diffuse and a
// specular half-float image, which the GI composite combines with the
// screen-space effects. Recorded only by the timed GI re-execution, never
// by the interactive frame.
#include <cstdint>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::viewer {

struct Viewer;

// One surface-sized Rgba16Float target and its default view.
struct GiTarget {
  gpu::Texture texture;
  gpu::TextureView view;
};

struct GiBaseline {
  // In creation order: baseline, diffuse, specular, composite output, debug.
  GiTarget baseline, diffuse, spec, output, debug;
  gpu::BindGroupLayout baseline_bgl, split_bgl;
  gpu::ComputePipeline baseline_pipeline, split_pipeline;
};

// Layouts and pipelines from the viewer's cache, then the five targets at
// the surface size.
gpu::Status create_gi_baseline_resources(Viewer& viewer);

// The five targets at width x height, zero-filled, replacing the old ones
// only when all five were made.
gpu::Status create_gi_targets(Viewer& viewer, uint32_t width, uint32_t height);

// What the copy and the split read: the lit output (Rgba8Unorm) and the
// G-buffer's normal and material images.
struct GiSplitInputs {
  WGPUTextureView lit = nullptr;
  WGPUTextureView normal = nullptr;
  WGPUTextureView material = nullptr;
};

// The baseline copy and the split over width x height.
gpu::Status record_gi_copy_and_split(WGPUDevice device, WGPUCommandEncoder encoder, const GiBaseline& gi,
                                     const GiSplitInputs& inputs, uint32_t width, uint32_t height);

// The three baseline passes of a GI re-execution: the lit re-run
// ("viewer.lit.baseline"), the copy and the split, over the surface size.
// Needs the effects manager's G-buffer.
gpu::Status record_gi_baseline_passes(Viewer& viewer, WGPUCommandEncoder encoder);

}  // namespace mervane::viewer
