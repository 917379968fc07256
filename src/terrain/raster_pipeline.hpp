#pragma once
// The raster terrain pipeline: tiled grid patches of a height field coloured
// by a palette lookup table, with geomorphing, skirts, cloud shadows and
// planar reflections. Callers (the tiled terrain renderer, the scene) own the
// buffers, textures and draws.
//
//   auto tp = terrain::create_terrain_pipeline(cache, adapter, WGPUTextureFormat_RGBA8Unorm, 4,
//                                              WGPUTextureFormat_Depth32Float, true);
//   if (!tp) return tp.error();     // names the label or the refused value
//   auto tile = terrain::create_tile_bind_group(*tp, device, tile_ubo, std::nullopt, slot_ubo, mosaic_ubo);
//
// Layouts, the shader module and the pipeline come from the device's pipeline
// cache; the full variant (six groups) is built when the device allows six or
// more bind groups, the minimal one (groups 0 to 3) otherwise.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "terrain/page_table_entry.hpp"

namespace mervane::terrain {

inline constexpr uint32_t kRasterGroupCount = 6;  // globals, height, lut, tile, cloud shadows, reflection

struct TerrainPipeline {
  gpu::RenderPipeline pipeline;
  gpu::BindGroupLayout globals_layout;
  gpu::BindGroupLayout height_layout;
  gpu::BindGroupLayout lut_layout;
  gpu::BindGroupLayout tile_layout;
  gpu::BindGroupLayout cloud_shadows_layout;
  gpu::BindGroupLayout reflection_layout;
  uint32_t lut_binding_count = 1;
  uint32_t sample_count = 1;
  std::optional<WGPUTextureFormat> depth_format;
  WGPUTextureFormat normal_format = WGPUTextureFormat_RGBA16Float;
  bool lut_array = false;
  bool full = true;  // six groups in the layout (else groups 0 to 3)
};

struct Globals {
  float view[16];                // world to view, column-major
  float proj[16];                // view to clip
  float sun_exposure[4];         // xyz towards the sun, w exposure
  float spacing_h_exag_pad[4];   // spacing, height range, exaggeration, palette index
  float _pad_tail[4];            // geomorph factor, coarse factor, skirt depth, skirt edge mask
};
static_assert(sizeof(Globals) == 176);
static_assert(offsetof(Globals, proj) == 64 && offsetof(Globals, sun_exposure) == 128);
static_assert(offsetof(Globals, spacing_h_exag_pad) == 144 && offsetof(Globals, _pad_tail) == 160);

// Group 0, binding 1: the lowest height of the field and its extent. The
// palette takes t = (h - min) / range (a flat field the middle of the ramp);
// the planar reflection shows only within 1 % of the extent about its plane.
struct HeightRange {
  float min = -0.5f;
  float range = 1.0f;
  float _pad[2] = {};
};
static_assert(sizeof(HeightRange) == 16);

// The range of heights from `lowest` to `highest`.
inline HeightRange height_range(float lowest, float highest) { return {.min = lowest, .range = highest - lowest}; }

struct TileUniforms {
  float world_remap[4];  // scale x, scale z, offset x, offset z
};
static_assert(sizeof(TileUniforms) == 16);

inline constexpr uint64_t kPageTableEntrySize = sizeof(PageTableEntry);
inline constexpr uint64_t kPageTableEntrySlotOffset = offsetof(PageTableEntry, slot);

struct TileSlot {
  uint32_t lod = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t slot = 0;
};
static_assert(sizeof(TileSlot) == 16 && offsetof(TileSlot, slot) == 12);

struct MosaicParams {
  float inv_tiles_x = 1.0f;
  float inv_tiles_y = 1.0f;
  uint32_t tiles_x = 1;
  uint32_t tiles_y = 1;
};
static_assert(sizeof(MosaicParams) == 16 && offsetof(MosaicParams, tiles_x) == 8);

struct ReflectionPlane {
  float plane_equation[4];
  float reflection_matrix[16];
  float reflection_view[16];
  float reflection_projection[16];
  float plane_center[4];
  float plane_size[4];
};
static_assert(sizeof(ReflectionPlane) == 240);
static_assert(offsetof(ReflectionPlane, reflection_matrix) == 16 && offsetof(ReflectionPlane, reflection_view) == 80);
static_assert(offsetof(ReflectionPlane, reflection_projection) == 144);
static_assert(offsetof(ReflectionPlane, plane_center) == 208 && offsetof(ReflectionPlane, plane_size) == 224);

struct PlanarReflectionUniforms {
  ReflectionPlane reflection_plane;
  uint32_t enable_reflections = 0;  // 0 off, 1 main pass, 2 reflection pass
  float reflection_intensity = 0.0f;
  float fresnel_power = 0.0f;
  uint32_t blur_kernel_size = 0;
  float max_blur_radius = 0.0f;
  float reflection_resolution = 0.0f;
  float distance_fade_start = 0.0f;
  float distance_fade_end = 0.0f;
  uint32_t debug_mode = 0;
  uint32_t _pad0[3] = {};
  float camera_position[4] = {};
  float _pad[4] = {};
};
static_assert(sizeof(PlanarReflectionUniforms) == 320);
static_assert(offsetof(PlanarReflectionUniforms, enable_reflections) == 240);
static_assert(offsetof(PlanarReflectionUniforms, blur_kernel_size) == 252);
static_assert(offsetof(PlanarReflectionUniforms, distance_fade_end) == 268);
static_assert(offsetof(PlanarReflectionUniforms, debug_mode) == 272);
static_assert(offsetof(PlanarReflectionUniforms, camera_position) == 288);
static_assert(offsetof(PlanarReflectionUniforms, _pad) == 304);

// One vertex of a grid patch; uv outside [0, 1] marks the skirt ring.
struct TerrainVertex {
  float pos_xy[2];
  float uv[2];
};
static_assert(sizeof(TerrainVertex) == 16);

// The sample count becomes max(1, requested) and must be one the adapter
// offers for `color_format` (and the depth format); `depth_format` must be a
// depth format. Both are checked before any GPU object is made. Shader module
// and pipeline are created inside error scopes: a rejection is the error.
gpu::Expected<TerrainPipeline> create_terrain_pipeline(gpu::PipelineCache& cache, WGPUAdapter adapter,
                                                       WGPUTextureFormat color_format, uint32_t sample_count,
                                                       std::optional<WGPUTextureFormat> depth_format,
                                                       bool height_filterable);

// Group 3: the tile uniforms, the page table (a 32-byte dummy when absent),
// the tile slot and the mosaic parameters, each bound whole.
gpu::Expected<gpu::BindGroup> create_tile_bind_group(const TerrainPipeline& pipeline, WGPUDevice device,
                                                     WGPUBuffer tile_uniforms, std::optional<WGPUBuffer> page_table,
                                                     WGPUBuffer tile_slot, WGPUBuffer mosaic_params);

}  // namespace mervane::terrain
