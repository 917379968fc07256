#pragma once
// The volumetric fog's GPU side: resources made with the viewer, the four
// size-dependent targets, and the passes of a fog frame (ray march at full
// or half resolution with the depth-aware upsample, or the froxel path)
// into "viewer.fog.output", which the composite blends over the scene.
#include <cstdint>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::viewer {

struct Viewer;

struct FogResources {
  gpu::BindGroupLayout bgl0, bgl1, bgl2, bgl3_build, bgl3_apply, bgl_empty, upsample_bgl;
  gpu::ComputePipeline march_pipeline, build_pipeline, apply_pipeline, upsample_pipeline;
  gpu::Buffer params, camera, upsample_params;
  gpu::Texture output, history, output_half, history_half;
  gpu::TextureView output_view, history_view, output_half_view, history_half_view;
  gpu::Sampler depth_sampler, history_sampler, froxel_sampler;
  // Placeholders for a viewer without cascaded shadows.
  gpu::Texture shadow_map;
  gpu::TextureView shadow_map_view;
  gpu::Sampler shadow_sampler;
  gpu::Buffer shadow_matrix;
  gpu::Texture froxel;
  gpu::TextureView froxel_view;
};

// Everything above at the current surface size.
gpu::Status create_fog_resources(Viewer& viewer);

// The four size-dependent targets at width x height (half targets at
// max(1, side / 2)).
gpu::Status create_fog_targets(Viewer& viewer, uint32_t width, uint32_t height);

// A fog frame after the G-buffer pass: cascade fit and shadow passes, the
// uploads, the chosen path, and the frame index advanced.
void record_fog_passes(Viewer& viewer, WGPUCommandEncoder encoder, WGPUTextureView depth_view);

}  // namespace mervane::viewer
