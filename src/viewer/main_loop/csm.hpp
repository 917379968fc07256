#pragma once
// The viewer's cascaded shadow map: four 2048² Depth32Float layers that the
// fog samples, refitted to the camera on fog frames and filled with the
// scene mesh while fog shadows are on.
//
//   create_viewer_csm(viewer);                       // construction
//   update_cascades(viewer);                         // fog frames
//   if (viewer.fog_shadow) record_shadow_depth_passes(viewer, encoder);
#include <array>
#include <cstdint>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "viewer/main_loop/cascades.hpp"

namespace mervane::viewer {

struct Viewer;

struct ViewerCsm {
  // Depth pass (absent without an effects manager). One camera buffer per
  // cascade, so each pass reads its own matrix within one submission.
  gpu::BindGroupLayout depth_bgl;
  gpu::RenderPipeline depth_pipeline;
  std::array<gpu::Buffer, kViewerCascadeCount> depth_cameras;
  // Always made.
  gpu::Texture shadow_maps;
  std::array<gpu::TextureView, kViewerCascadeCount> cascade_views;
  gpu::TextureView array_view;
  gpu::Sampler sampler;
  gpu::Buffer uniforms;
  std::array<FogShadowCascade, kViewerCascadeCount> cascades{};
  uint32_t debug_mode = 0;
};

// The depth pipeline and its camera buffers only with an effects manager;
// then the maps, their views, the comparison sampler and "CSM Uniforms".
gpu::Status create_viewer_csm(Viewer& viewer);

// Fits the cascades to the current camera and surface and uploads the block.
void update_cascades(Viewer& viewer);

// One "viewer.csm.depth" pass per cascade; nothing without the depth
// pipeline or a loaded mesh. True when the four layers were drawn.
bool record_shadow_depth_passes(Viewer& viewer, WGPUCommandEncoder encoder);

}  // namespace mervane::viewer
