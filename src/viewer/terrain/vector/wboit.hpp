#pragma once
// Weighted blended transparency of the terrain viewer: two accumulation
// targets the transparent layer draws add into, and a full-screen compose
// that blends the resolved colour over the frame by its coverage, so one
// layer of alpha a and colour c over dst gives a * c + (1 - a) * dst.
#include <cstdint>
#include <string>

#include "gpu/handle.hpp"
#include "util/error.hpp"
#include "viewer/terrain/vector/draw.hpp"

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;

// The scene's compose objects (from the cache) and its on-screen targets.
struct WboitTargets {
  gpu::Sampler sampler;                    // "terrain_viewer.wboit.sampler"
  gpu::BindGroupLayout bind_group_layout;  // "terrain_viewer.wboit.compose_bind_group_layout"
  gpu::RenderPipeline compose_pipeline;    // "terrain_viewer.wboit.compose_pipeline"
  gpu::Texture color_accum;                // "terrain_viewer.wboit.color_accum", Rgba16Float
  gpu::TextureView color_accum_view;
  gpu::Texture reveal_accum;               // "terrain_viewer.wboit.reveal_accum", R16Float
  gpu::TextureView reveal_accum_view;
  gpu::BindGroup compose_bind_group;       // "terrain_viewer.wboit.compose_bind_group"
  uint32_t width = 0;
  uint32_t height = 0;
};

// The sampler, layout and compose pipeline for the scene's colour format;
// nothing when the pipeline exists.
Result<void, std::string> init_wboit(ViewerTerrainScene& scene);

// Runs init_wboit and (re-)creates both targets and the compose bind group
// when the size differs or the targets are absent, printing
// "[terrain_scene] WBOIT initialized: <w>x<h>".
Result<void, std::string> ensure_wboit_targets(ViewerTerrainScene& scene, uint32_t width, uint32_t height);

// One accumulation pass into `accum` (cleared to 0) and `reveal` (cleared to
// 1) over `depth` (loaded): every visible layer's transparent draw with
// `base` and its index.
void record_wboit_accumulation(VectorOverlayStack* stack, WGPUCommandEncoder encoder, const char* label,
                               WGPUTextureView accum, WGPUTextureView reveal, WGPUTextureView depth,
                               const VectorOverlayDrawParams& base);

// The compose pass over `target` (loaded) with `group` bound to the compose
// pipeline; nothing without the pipeline.
void record_wboit_compose(const ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const char* label,
                          WGPUTextureView target, WGPUBindGroup group);

// The compose bind group over `accum` and `reveal`.
gpu::Expected<gpu::BindGroup> wboit_compose_bind_group(const ViewerTerrainScene& scene, const char* label,
                                                       WGPUTextureView accum, WGPUTextureView reveal);

// The on-screen accumulation and compose passes over `target`.
void record_wboit_passes(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, WGPUTextureView target,
                         WGPUTextureView depth, const VectorOverlayDrawParams& base);

}  // namespace mervane::viewer::terrain_scene
