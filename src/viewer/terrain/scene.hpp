#pragma once
// The terrain viewer's scene: made by the first LoadTerrain on the viewer's
// own device, it holds the settings, the simple terrain pipeline and the
// loaded height map with its GPU objects. Used only on the event-loop thread.
//
//   auto scene = create_terrain_scene(device, queue, cache, surface_format);
//   if (auto ok = load_dem(**scene, "dem.tif"); !ok) ... ok.error() ...
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "screen_space/taa/jitter.hpp"
#include "screen_space/taa/taa_renderer.hpp"
#include "shadows/csm_renderer.hpp"
#include "shadows/moment_pass.hpp"
#include "util/error.hpp"
#include "viewer/terrain/overlay/stack/core.hpp"
#include "viewer/terrain/params.hpp"
#include "viewer/terrain/post/denoise.hpp"
#include "viewer/terrain/post/dof.hpp"
#include "viewer/terrain/post/lens.hpp"
#include "viewer/terrain/post/volumetrics.hpp"
#include "viewer/terrain/vector/stack.hpp"
#include "viewer/terrain/vector/wboit.hpp"

namespace mervane::viewer::terrain_scene {

// The simple terrain shader's `Uniforms` block (vec4s of f32 after the matrix).
struct TerrainUniforms {
  Mat4 view_proj = mat4_identity();
  std::array<float, 4> sun_dir{};
  std::array<float, 4> terrain_params{};  // min_h, h_range, terrain_width, z_scale
  std::array<float, 4> lighting{};        // sun_intensity, ambient, shadow_intensity, water_level
  std::array<float, 4> background{};      // r, g, b, unused
  std::array<float, 4> water_color{};     // r, g, b, unused
};
static_assert(sizeof(TerrainUniforms) == 144);
static_assert(offsetof(TerrainUniforms, sun_dir) == 64 && offsetof(TerrainUniforms, terrain_params) == 80 &&
              offsetof(TerrainUniforms, lighting) == 96 && offsetof(TerrainUniforms, background) == 112 &&
              offsetof(TerrainUniforms, water_color) == 128);

struct ViewerTerrainData {
  std::vector<float> heights;  // cleaned samples, rows top to bottom
  gpu::Texture heightmap;      // "terrain_viewer.heightmap", R32Float
  gpu::TextureView heightmap_view;
  gpu::Buffer vertex_buffer;   // "terrain_viewer.vertex_buffer"
  gpu::Buffer index_buffer;    // "terrain_viewer.index_buffer"
  gpu::Buffer uniform_buffer;  // "terrain_viewer.uniform_buffer", read by the on-screen pass
  gpu::BindGroup bind_group;   // "terrain_viewer.bind_group"
  uint32_t width = 0;
  uint32_t height = 0;
  float min_height = 0.0f;
  float max_height = 0.0f;
  uint32_t index_count = 0;
  // The snapshot's own uniforms: queue writes land before the whole encoder
  // runs, so a snapshot recorded beside the on-screen pass cannot share them.
  gpu::Buffer snapshot_uniform_buffer;  // "terrain_viewer.snapshot_uniform_buffer"
  gpu::BindGroup snapshot_bind_group;   // "terrain_viewer.snapshot_bind_group"
};

struct ViewerTerrainScene {
  ViewerTerrainPbrConfig pbr_config;
  gpu::Device device;
  gpu::Queue queue;
  gpu::PipelineCache* cache = nullptr;  // the viewer's, for `device`; outlives the scene
  WGPUTextureFormat color_format = WGPUTextureFormat_Undefined;
  gpu::BindGroupLayout bind_group_layout;  // "terrain_viewer.bind_group_layout"
  gpu::RenderPipeline pipeline;            // "terrain_viewer.pipeline"
  std::optional<ViewerTerrainData> terrain;
  TerrainViewerParams params;
  bool wboit_enabled = false;
  std::string oit_mode = "off";
  std::unique_ptr<taa::TaaRenderer> taa;  // made by the first TAA switch-on with a terrain loaded
  taa::TaaJitter taa_jitter;
  std::optional<std::array<float, 2>> jitter;  // projection jitter in pixels
  // Depth target of the on-screen frame, re-created when its size changes.
  gpu::Texture depth_texture;  // "terrain_viewer.depth"
  gpu::TextureView depth_view;
  uint32_t depth_width = 0;
  uint32_t depth_height = 0;
  std::unique_ptr<OverlayStack> overlay_stack;  // made by the first LoadOverlay
  std::unique_ptr<VectorOverlayStack> vector_overlays;  // made by the first added vector layer
  // The lit pipeline and its shadows, made on first need by init_pbr_pipeline.
  gpu::RenderPipeline pbr_pipeline;                 // "terrain_viewer_pbr.pipeline"
  gpu::BindGroupLayout pbr_bind_group_layout;       // "terrain_viewer_pbr.bind_group_layout"
  std::optional<shadows::CsmRenderer> csm_renderer;
  gpu::Buffer csm_uniforms_buffer;                  // "terrain_viewer.csm_uniforms", 864 bytes
  std::optional<shadows::MomentPass> moment_pass;
  gpu::Buffer pbr_uniform_buffer;  // "terrain_viewer_pbr.uniform_buffer", 224 bytes
  gpu::BindGroup pbr_bind_group;   // "terrain_viewer_pbr.bind_group", rebuilt every frame
  // 1 x 1 R32Float texel 1.0 bound for the height-AO and sun-visibility inputs.
  gpu::Texture fallback_texture;   // "terrain_viewer.fallback_texture"
  gpu::TextureView fallback_view;
  // 4-layer RGBA16Float stand-in bound while the CSM renderer has no moment maps.
  gpu::Texture moment_fallback;    // "csm_moment_fallback", made once
  // The shadow depth passes, made on the first lit frame; the bind groups
  // follow the terrain's height map (`shadow_heightmap_view` is the one
  // they bind, held so a replaced map is noticed).
  gpu::RenderPipeline shadow_depth_pipeline;  // "terrain_viewer.shadow_depth.pipeline"
  gpu::BindGroupLayout shadow_depth_bind_group_layout;
  gpu::Sampler shadow_height_sampler;         // "terrain_viewer.shadow_depth.height_sampler"
  std::vector<gpu::Buffer> shadow_uniform_buffers;  // "terrain_viewer.shadow_uniforms_<i>"
  std::vector<gpu::BindGroup> shadow_bind_groups;   // "terrain_viewer.shadow_bind_group_<i>"
  gpu::TextureView shadow_heightmap_view;
  // The snapshot's lit uniforms and group: the on-screen frame's are
  // overwritten by queue writes before the shared encoder runs.
  gpu::Buffer snapshot_pbr_uniform_buffer;  // "terrain_viewer_pbr.snapshot_uniform_buffer"
  gpu::BindGroup snapshot_pbr_bind_group;   // "terrain_viewer_pbr.snapshot_bind_group"
  // Post-processing passes, made on first need and kept.
  std::optional<PostProcessPass> post_process_pass;  // lens effects
  std::optional<DenoisePass> denoise_pass;
  std::optional<DofPass> dof_pass;
  std::optional<VolumetricsPass> volumetrics_pass;
  WboitTargets wboit;  // compose pipeline and on-screen targets, made on first transparent frame

  bool has_terrain() const { return terrain.has_value(); }
};

// The scene for the viewer's device: layout, shader and simple pipeline for
// targets of `color_format`, every setting at its default, no terrain.
Result<std::unique_ptr<ViewerTerrainScene>, std::string> create_terrain_scene(const gpu::Device& device,
                                                                             const gpu::Queue& queue,
                                                                             gpu::PipelineCache& cache,
                                                                             WGPUTextureFormat color_format);

// Loads the DEM at `path` into the scene: on success the terrain and the
// parameters are replaced; on failure nothing in the scene changes and the
// error is the file system's, the codec's or the size check's text.
Result<void, std::string> load_dem(ViewerTerrainScene& scene, const std::string& path);

}  // namespace mervane::viewer::terrain_scene
