#pragma once
// The lit terrain pipeline of the terrain viewer and the cascaded shadows it
// reads, both made once per scene on first need.
//
//   if (auto ok = init_pbr_pipeline(scene, scene.color_format); !ok) ... ok.error() ...
#include <string>

#include "util/error.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

// The 224-byte `Uniforms` block of the lit terrain shader.
struct TerrainPbrUniforms {
  TerrainUniforms base;                     // matrix, sun, terrain, lighting, background, water
  std::array<float, 4> pbr_params{};      // exposure, normal_strength, ibl_intensity, pad
  std::array<float, 4> camera_pos{};
  std::array<float, 4> lens_params{};     // vignette strength, radius, softness, pad
  std::array<float, 4> screen_dims{};     // width, height, pad, pad
  std::array<float, 4> overlay_params{};  // enabled, opacity, blend_mode, solid
};
static_assert(sizeof(TerrainPbrUniforms) == 224);
static_assert(offsetof(TerrainPbrUniforms, pbr_params) == 144 && offsetof(TerrainPbrUniforms, overlay_params) == 208);

// The pipeline drawing the terrain grid (16-byte vertices: pos, uv) into
// `color_format` targets: back faces culled, Depth32Float tested less.
gpu::RenderPipelineKey terrain_grid_pipeline_key(std::string label, WGPUPipelineLayout layout,
                                                 WGPUShaderModule module, WGPUTextureFormat color_format);

// Creates the cascaded-shadow resources (4 cascades of 2048², moment maps
// on), the 864-byte "terrain_viewer.csm_uniforms" buffer and the moment
// pass; does nothing when they exist.
Result<void, std::string> init_shadows(ViewerTerrainScene& scene);

// init_shadows, then the 12-binding layout and the pipeline for targets of
// `color_format`; does nothing when the pipeline exists.
Result<void, std::string> init_pbr_pipeline(ViewerTerrainScene& scene, WGPUTextureFormat color_format);

}  // namespace mervane::viewer::terrain_scene
