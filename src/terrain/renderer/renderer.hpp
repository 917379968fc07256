#pragma once
// The physically based terrain renderer: the state kept between frames
// (layouts, pipelines, samplers, fallback textures, long-lived uniform
// buffers, the light buffer and the stand-by shadow set) and the frame draw.
//
//   auto r = terrain::create_terrain_renderer(*ctx.cache, ctx.queue.clone(), ctx.adapter.clone());
//   if (!r) return r.error();                      // "terrain_pbr_pom.shader: ..." etc.
//   auto frame = terrain::render_terrain(**r, set, ibl, params, {heights, rows, cols}, std::nullopt);
//   if (!frame) ... frame.error() is the text behind "Rendering failed: "
//
// Shader modules, layouts, pipelines and samplers come from the device's
// pipeline cache (GpuContext::cache for the shared device; a renderer with a
// device of its own keeps one beside it). Every frame object is created,
// recorded and submitted inside an error scope: a GPU error ends the frame
// with its text, never a blank frame.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "lighting/ibl_wrapper.hpp"
#include "lighting/light_buffer.hpp"
#include "shadows/csm_renderer.hpp"
#include "shadows/moment_pass.hpp"
#include "terrain/material_set/material_set.hpp"
#include "terrain/params/overlay_layer.hpp"
#include "terrain/params/record.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/height_passes.hpp"
#include "terrain/viewer_terrain.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

inline constexpr WGPUTextureFormat kTerrainColorFormat = WGPUTextureFormat_RGBA8Unorm;
inline constexpr WGPUTextureFormat kTerrainAovFormat = WGPUTextureFormat_RGBA8Unorm;

// The light buffer with the lock that serialises its users.
struct LockedLightBuffer {
  std::mutex mutex;
  lighting::LightBuffer buffer;
};

// Group 3 when a frame records no shadow pass: cascade count 0, so the
// shader sees full visibility; every texture read stays defined.
struct NoopShadowSet {
  gpu::Buffer uniforms;
  gpu::Texture depth_map;
  gpu::TextureView depth_view;
  gpu::Sampler compare_sampler;
  gpu::Texture moment_map;
  gpu::TextureView moment_view;
  gpu::Sampler moment_sampler;
  gpu::BindGroup bind_group;
};

struct TerrainRenderer {
  gpu::Device device;
  gpu::Queue queue;
  gpu::Adapter adapter;
  gpu::PipelineCache* cache = nullptr;  // of `device`; outlives the renderer

  // The terrain module and its seven-group layout, assembled once.
  gpu::ShaderModule pbr_module;
  gpu::PipelineLayout pbr_layout;
  // The generic pipeline made at construction (a shader fault shows there);
  // frames and the viewer's terrain pass draw with variants specialised to
  // their switches, looked up in the cache.
  std::mutex pipeline_mutex;
  gpu::RenderPipeline pipeline;
  // The mesh camera's depth pre-pass target (under pipeline_mutex), remade
  // when the internal size or the sample count changes.
  gpu::Texture mesh_depth_texture;
  gpu::TextureView mesh_depth_view;

  // Group layouts 0 to 6 (group 1 is the light buffer's) and the blit layout.
  gpu::BindGroupLayout bind_group_layout;
  gpu::BindGroupLayout ibl_bind_group_layout;
  gpu::BindGroupLayout shadow_bind_group_layout;
  gpu::BindGroupLayout fog_bind_group_layout;
  gpu::BindGroupLayout water_reflection_bind_group_layout;
  gpu::BindGroupLayout material_layer_bind_group_layout;
  gpu::BindGroupLayout blit_bind_group_layout;
  gpu::RenderPipeline blit_pipeline;

  gpu::Sampler sampler_nearest;
  // On a CPU adapter, the material textures' sampler without anisotropy: the
  // software driver's anisotropic filter costs several times an isotropic
  // read, and hundreds of times on the thin slivers of a steep mesh (their
  // helper-lane gradients are huge). Null elsewhere: the material set's own.
  gpu::Sampler isotropic_material_sampler;
  gpu::Sampler height_curve_lut_sampler;
  gpu::Sampler ao_debug_sampler;  // non-filtering; also the height map's
  gpu::Sampler detail_normal_sampler;
  gpu::Sampler height_ao_sampler;
  gpu::Sampler sun_vis_sampler;
  gpu::Sampler water_reflection_sampler;

  gpu::Texture height_curve_lut_texture;
  gpu::TextureView height_curve_lut_view;
  gpu::TextureView water_mask_fallback_view;
  gpu::TextureView ao_debug_fallback_view;
  gpu::TextureView detail_normal_fallback_view;
  gpu::TextureView height_ao_fallback_view;
  gpu::TextureView sun_vis_fallback_view;
  gpu::TextureView water_reflection_fallback_view;

  // Height-field compute passes and their outputs.
  HeightPassPipeline height_ao_pass;
  HeightPassPipeline sun_vis_pass;
  HeightPassTarget height_ao;
  HeightPassTarget sun_vis;

  // Replaced by every frame.
  gpu::Texture coarse_ao_texture;
  gpu::TextureView coarse_ao_view;

  std::shared_ptr<LockedLightBuffer> light_buffer;
  NoopShadowSet noop_shadow;
  shadows::CsmRenderer csm;
  gpu::BindGroupLayout shadow_depth_bind_group_layout;
  gpu::RenderPipeline shadow_depth_pipeline;
  gpu::Buffer shadow_pass_uniforms;  // the depth pass's record, written by each shadowed frame
  gpu::Buffer shadow_csm_storage;    // group 3's record, written by each shadowed frame
  gpu::Buffer shadow_grid_indices;   // made by the first shadowed frame
  std::optional<shadows::MomentPass> moment_pass;  // made by the first frame of a moment technique

  gpu::Buffer fog_uniform_buffer;
  gpu::Buffer material_layer_uniform_buffer;
  gpu::BindGroup fog_bind_group;             // of fog_uniform_buffer
  gpu::BindGroup material_layer_bind_group;  // of material_layer_uniform_buffer
  gpu::Buffer water_reflection_uniform_buffer;
  std::mutex water_reflection_mutex;  // the targets and their size
  gpu::Texture water_reflection_texture;
  gpu::TextureView water_reflection_view;
  gpu::Texture water_reflection_depth_texture;  // the mesh camera's depth pre-pass target
  gpu::TextureView water_reflection_depth_view;
  uint32_t water_reflection_size[2] = {512, 512};

  gpu::BindGroupLayout accumulation_bind_group_layout;
  gpu::ComputePipeline accumulation_pipeline;
  gpu::Buffer accumulation_params_buffer;

  // Set by the interactive viewer (set_viewer_terrain); drawn by render_terrain_viewer_frame.
  std::optional<ViewerTerrain> viewer_terrain;

  WGPUTextureFormat color_format = kTerrainColorFormat;
  float pcss_light_radius = 0.0f;
  uint32_t shadow_technique = 1;  // PCF
};

// Builds every long-lived object; an error names the object that failed.
Result<std::unique_ptr<TerrainRenderer>, std::string> create_terrain_renderer(gpu::PipelineCache& cache,
                                                                               gpu::Queue queue,
                                                                               gpu::Adapter adapter);

// How a terrain pipeline takes part in a frame. The mesh camera shows the
// nearest surface: a depth-only pass first records, per sample, the nearest
// depth (compare less, depth writes); the shading pass then shades only
// fragments of equal depth, so each sample is shaded about once instead of
// once per triangle over it.
enum class TerrainPass {
  Main,             // no depth attachment
  WaterReflection,  // clips below the water plane
  DepthPrepass,     // depth only, no fragment stage
  ClipPrepass,      // depth only, dropping what WaterReflection clips
  DepthEqual,       // shades where the depth equals the pre-pass's
};
inline constexpr WGPUTextureFormat kTerrainDepthFormat = WGPUTextureFormat_Depth32Float;

// The terrain pipeline for a colour format, sample count and pass; with `aov`
// it also writes the albedo, normal and depth outputs (three Rgba8Unorm
// targets). `switches` specialise it (default: the generic pipeline). Made
// once per key by the pipeline cache.
gpu::Expected<gpu::RenderPipeline> create_terrain_pbr_pom_pipeline(TerrainRenderer& r, WGPUTextureFormat format,
                                                                   uint32_t sample_count, bool aov,
                                                                   TerrainPass pass = TerrainPass::Main,
                                                                   const ShaderSwitches& switches = {});

// A height map: `rows` x `columns` floats, row-major.
struct HeightMap {
  std::span<const float> values;
  uint32_t rows = 0;
  uint32_t columns = 0;
};

// "Heightmap dimensions must be > 0", or a side beyond the device's 2-D
// texture limit. Checked before anything is copied or created.
Result<void, std::string> check_heightmap_size(const TerrainRenderer& r, uint64_t rows, uint64_t columns);

// The three AOV textures of render_with_aov, written by the frame's draw.
struct AovTargets {
  gpu::Texture albedo;
  gpu::Texture normal;
  gpu::Texture depth;
  uint32_t width = 0;
  uint32_t height = 0;
};
// "terrain.aov.albedo", "terrain.aov.normal", "terrain.aov.depth" at the
// frame's internal size.
Result<AovTargets, std::string> create_aov_targets(const TerrainRenderer& r, const TerrainRenderParams& params);

struct FrameResult {
  gpu::Texture texture;
  WGPUTextureFormat format = kTerrainColorFormat;
  uint32_t width = 0;
  uint32_t height = 0;
};

// One frame, recorded and submitted without waiting. `overlay` is the first
// overlay layer of the parameters, if any; `aov` receives the AOV outputs.
Result<FrameResult, std::string> render_terrain(TerrainRenderer& r, const render::MaterialSet& set,
                                                const lighting::IBL& ibl, const TerrainRenderParams& params,
                                                const OverlayLayer* overlay, const HeightMap& heights,
                                                std::optional<HeightMap> water_mask, AovTargets* aov = nullptr);

// "TerrainRenderer(backend=vulkan, device=Features(...))" / "TerrainRenderer(features=...)".
std::string renderer_info(const TerrainRenderer& r);
std::string renderer_repr(const TerrainRenderer& r);

}  // namespace mervane::terrain
