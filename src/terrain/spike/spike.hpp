#pragma once
// TerrainSpike: the tiled terrain renderer with a device of its own. The
// record holds everything needed to draw its grid patch offscreen through the
// raster terrain pipeline (four-group variant) and write the frame as a PNG.
//
//   auto s = terrain::create_terrain_spike({.width = 64, .height = 32, .grid = 128, .colormap = "viridis"});
//   if (!s) ... s.error() is the message
//   SpikeUniforms next = (*s)->uniforms; next.skirt_depth = 1.0f;
//   if (auto ok = terrain::apply_uniforms(**s, next); !ok) ...
//   if (auto ok = terrain::render_png(**s, "out.png"); !ok) ...
//
// Shader modules, layouts, pipelines and samplers come from the pipeline
// cache kept beside the device; GPU work runs inside error scopes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colormap/lut_texture.hpp"
#include "util/error.hpp"
#include "core/memory_tracker.hpp"
#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "terrain/raster_pipeline.hpp"
#include "scene/overlay_renderer.hpp"
#include "terrain/spike/globals.hpp"
#include "terrain/stream/loader.hpp"
#include "terrain/stream/mosaic.hpp"
#include "terrain/stream/page_table.hpp"
#include "terrain/tiling/tiling_system.hpp"

namespace mervane::terrain {

inline constexpr uint32_t kSpikeMaxSize = 2048;  // the device's maxTextureDimension2D
inline constexpr uint32_t kSpikeMaxGrid = 3343;  // both mesh buffers within maxBufferSize
inline constexpr uint32_t kSpikeDefaultGrid = 128;

struct SpikeRequest {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t grid = kSpikeDefaultGrid;  // below 2 counts as 2
  std::string colormap = "viridis";
};

struct TerrainSpike {
  gpu::Adapter adapter;  // for the pipeline's format checks
  gpu::Device device;
  gpu::Queue queue;
  std::unique_ptr<gpu::PipelineCache> cache;  // of `device`

  uint32_t width = 0;
  uint32_t height = 0;
  gpu::Texture color_texture;  // "terrain-color", Rgba8UnormSrgb
  gpu::TextureView color_view;
  gpu::Texture normal_texture;  // "terrain-normal", Rgba16Float
  gpu::TextureView normal_view;

  TerrainPipeline terrain_pipeline;
  bool height_filterable = false;

  gpu::Buffer vertex_buffer;
  gpu::Buffer index_buffer;
  uint32_t index_count = 0;

  gpu::Buffer globals_buffer;
  gpu::Buffer tile_uniforms_buffer;
  gpu::Buffer tile_slot_buffer;
  gpu::Buffer mosaic_params_buffer;
  gpu::Buffer height_range_buffer;  // HeightRange of `uniforms`, group 0 binding 1

  gpu::BindGroup globals_bind_group;
  gpu::BindGroup height_bind_group;
  gpu::BindGroup lut_bind_group;
  gpu::BindGroup tile_bind_group;

  gpu::Texture dummy_height_texture;
  std::optional<gpu::TextureView> dummy_height_view;
  std::optional<gpu::Sampler> dummy_height_sampler;

  colormap::ColormapLut colormap_lut;
  std::string lut_format;

  SpikeUniforms uniforms;
  Globals globals{};  // the block last uploaded

  // The mesh buffers and "terrain-ubo", counted while the record lives.
  DeviceBufferTally tracked;

  // Absent until enable_tiling; replacing or dropping it clears its cache.
  std::optional<TilingSystem> tiling;

  // Streaming (terrain/spike/streaming.hpp); each absent until enabled.
  ForkLocalPtr<HeightLoader> height_loader;
  ForkLocalPtr<OverlayLoader> overlay_loader;
  std::optional<HeightMosaic> height_mosaic;
  std::optional<OverlayMosaic> overlay_mosaic;
  std::optional<PageTable> page_table;
  std::optional<scene::OverlayRenderer> overlay_renderer;
  // The tiles of the last successful streaming call of each kind.
  std::vector<TileId> prev_visible_height;
  std::vector<TileId> prev_visible_overlay;
};

// Sizes first: "width and height must be between 1 and 2048, got <w>x<h>",
// "grid must be at most 3343, got <g>"; then the colour-map name; then the
// device and everything on it. Nothing is created when a check fails.
Result<std::unique_ptr<TerrainSpike>, std::string> create_terrain_spike(const SpikeRequest& request);

// Uploads the block composed from `next` and, once the write went through,
// keeps `next` and the block in the record.
gpu::Status apply_uniforms(TerrainSpike& spike, const SpikeUniforms& next);

// Validates the camera (the look-at checks, first failure's text), then
// uploads the current state with the new view and projection.
Result<void, std::string> set_camera_look_at(TerrainSpike& spike, const Vec3& eye, const Vec3& target,
                                             const Vec3& up, float fovy_deg, float znear, float zfar);

// Draws the grid and writes the frame to `path` as an RGBA8 PNG. Errors, in
// the order checked: "Unsupported image format for '<path>': only .png is
// written" (before any GPU work); "Render error: <GPU text>"; "Memory budget
// exceeded during terrain readback: <budget message>"; "Readback error:
// <text>"; the PNG writer's message. No file is touched on any of them.
Result<void, std::string> render_png(TerrainSpike& spike, const std::string& path);

}  // namespace mervane::terrain
