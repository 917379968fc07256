/*
 * Sets up the terrain scene and loads a DEM into it. create_terrain_scene takes its layout, shader
 * and pipeline from the pipeline cache and must run first, since load_dem uses the scene's device,
 * queue, cache and layout. load_dem reads the raster within the device's texture-size limit,
 * cleans the heights, uploads them as an R32Float texture, builds the grid mesh, and makes two
 * uniform buffers with their bind groups, one for the live view and one for snapshots. Every error
 * returns before `scene.terrain` and `scene.params` are replaced, so a failed load keeps the
 * previous terrain.
 */
#include "viewer/terrain/scene.hpp"

#include <algorithm>
#include <cstdio>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "util/format.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/dem/grid.hpp"
#include "viewer/terrain/dem/heights.hpp"
#include "viewer/terrain/dem/tiff_reader.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/scene/pipeline_init.hpp"

namespace mervane::viewer::terrain_scene {

Result<std::unique_ptr<ViewerTerrainScene>, std::string> create_terrain_scene(const gpu::Device& device,
                                                                             const gpu::Queue& queue,
                                                                             gpu::PipelineCache& cache,
                                                                             WGPUTextureFormat color_format) {
  // The scene holds the cache by raw pointer, so the cache must outlive the scene.
  auto scene = std::make_unique<ViewerTerrainScene>();
  scene->device = device.clone();
  scene->queue = queue.clone();
  scene->cache = &cache;
  scene->color_format = color_format;
  // Slot 0 holds the uniforms for both stages; the height map is read only in the vertex stage as
  // unfilterable float, hence the non-filtering sampler.
  auto layout = cache.bind_group_layout(
      {"terrain_viewer.bind_group_layout",
       {{.binding = 0,
         .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
         .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = WGPUShaderStage_Vertex, .texture = WGPUTextureSampleType_UnfilterableFloat},
        {.binding = 2, .visibility = WGPUShaderStage_Vertex, .sampler = WGPUSamplerBindingType_NonFiltering}}});
  if (!layout) return layout.error().message;
  auto module = cache.shader_module(
      {"terrain_viewer.shader", std::string(shaders::source("viewer/terrain_viewer.main.wgsl"))});
  if (!module) return module.error().message;
  auto pipeline_layout = cache.pipeline_layout({"terrain_viewer.pipeline_layout", {layout->get()}});
  if (!pipeline_layout) return pipeline_layout.error().message;
  auto pipeline = cache.render_pipeline(
      terrain_grid_pipeline_key("terrain_viewer.pipeline", pipeline_layout->get(), module->get(), color_format));
  if (!pipeline) return pipeline.error().message;
  // The scene's layout and pipeline are set only once every object has been made.
  scene->bind_group_layout = std::move(*layout);
  scene->pipeline = std::move(*pipeline);
  return scene;
}

namespace {

// The entry order follows the layout made in create_terrain_scene: uniforms, height map, sampler.
Result<gpu::BindGroup, std::string> terrain_bind_group(ViewerTerrainScene& scene, const char* label,
                                                       WGPUBuffer uniforms, WGPUTextureView heightmap,
                                                       WGPUSampler sampler) {
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, uniforms), gpu::view_binding(1, heightmap),
                                        gpu::sampler_binding(2, sampler)};
  auto group = gpu::create_bind_group(scene.device.get(), label, scene.bind_group_layout.get(), entries);
  if (!group) return group.error().message;
  return std::move(*group);
}

}  // namespace

Result<void, std::string> load_dem(ViewerTerrainScene& scene, const std::string& path) {
  const WGPULimits limits = gpu::device_limits(scene.device.get());
  // The largest 2D texture dimension is handed to the reader so that the raster fits the
  // height-map texture.
  auto raster = read_dem_tiff(path, limits.maxTextureDimension2D);
  if (!raster) return raster.error();

  ViewerTerrainData t;
  t.width = raster->width;
  t.height = raster->height;
  t.heights = std::move(raster->heights);
  // The range is measured on the raw heights, before clean_heights, and those min and max become
  // the terrain's domain.
  const HeightRange range = measure_height_range(t.heights);
  print_line(stdout, height_range_line(range));
  clean_heights(t.heights, range);
  t.min_height = range.min;
  t.max_height = range.max;

  // The grid side is derived from the raster size and the largest buffer the device allows.
  const uint32_t n = grid_side(t.width, t.height, limits.maxBufferSize);
  auto texture = gpu::create_texture(scene.device.get(),
                                     {.label = "terrain_viewer.heightmap",
                                      .width = t.width,
                                      .height = t.height,
                                      .format = WGPUTextureFormat_R32Float,
                                      .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!texture) return texture.error().message;
  t.heightmap = std::move(*texture);
  // Four bytes per float height: a 1000-wide raster has rows of 4000 bytes.
  if (auto st = gpu::write_texture_2d(scene.device.get(), scene.queue.get(), t.heightmap.get(), t.heights.data(),
                                      t.heights.size() * 4, 4 * t.width, t.width, t.height);
      !st)
    return st.error().message;
  auto view = gpu::create_view(t.heightmap.get(), "terrain_viewer.heightmap_view");
  if (!view) return view.error().message;
  t.heightmap_view = std::move(*view);

  {
    // The CPU vertex and index arrays live only in this block and are freed once uploaded.
    TerrainGrid grid = build_grid(n);
    // Counted before the padding below, so the padded index is never drawn.
    t.index_count = static_cast<uint32_t>(grid.indices.size());
    // A grid of one vertex has no index; the buffer still needs a size.
    if (grid.indices.empty()) grid.indices.push_back(0);
    auto vb = gpu::create_buffer_with_data(scene.device.get(), "terrain_viewer.vertex_buffer", grid.vertices.data(),
                                           grid.vertices.size() * 4, WGPUBufferUsage_Vertex);
    if (!vb) return vb.error().message;
    auto ib = gpu::create_buffer_with_data(scene.device.get(), "terrain_viewer.index_buffer", grid.indices.data(),
                                           grid.indices.size() * 4, WGPUBufferUsage_Index);
    if (!ib) return ib.error().message;
    t.vertex_buffer = std::move(*vb);
    t.index_buffer = std::move(*ib);
  }

  // Both uniform buffers start from the same block, built from the height range and the larger
  // raster side.
  const auto initial = initial_terrain_uniforms(t.min_height, t.max_height, std::max(t.width, t.height));
  // Separate live and snapshot buffers let each be written without changing the other's draw.
  for (auto [buffer, label] : {std::pair{&t.uniform_buffer, "terrain_viewer.uniform_buffer"},
                               std::pair{&t.snapshot_uniform_buffer, "terrain_viewer.snapshot_uniform_buffer"}}) {
    auto ub = gpu::create_buffer_with_data(scene.device.get(), label, &initial, sizeof initial,
                                           WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    if (!ub) return ub.error().message;
    *buffer = std::move(*ub);
  }
  auto sampler = scene.cache->sampler({.label = "terrain_viewer.sampler"});
  if (!sampler) return sampler.error().message;
  auto group = terrain_bind_group(scene, "terrain_viewer.bind_group", t.uniform_buffer.get(), t.heightmap_view.get(),
                                  sampler->get());
  // The bind-group helper already returns a string error.
  if (!group) return group.error();
  t.bind_group = std::move(*group);
  auto snapshot_group = terrain_bind_group(scene, "terrain_viewer.snapshot_bind_group", t.snapshot_uniform_buffer.get(),
                                           t.heightmap_view.get(), sampler->get());
  if (!snapshot_group) return snapshot_group.error();
  t.snapshot_bind_group = std::move(*snapshot_group);

  // Copied before `t` is moved into the scene, for the log line below.
  const uint32_t w = t.width, h = t.height;
  const float lo = t.min_height, hi = t.max_height;
  scene.terrain = std::move(t);
  // The view parameters are scaled to the larger raster side.
  scene.params = params_for_terrain(static_cast<float>(std::max(w, h)));
  print_line(stdout, "[terrain] Loaded " + std::to_string(w) + "x" + std::to_string(h) +
                         " DEM, domain: " + fmt::fixed(lo, 1) + ".." + fmt::fixed(hi, 1));
  // The grid is one unit a cell: heights in metres over cells of that many
  // metres share the cells' unit. Without georeferencing the scale stays 1.
  if (raster->pixel_size_m) {
    // Example: 30 m pixels give a height scale of 1/30, about 0.0333, so a 300 m height spans 10
    // cells.
    scene.params.zscale = static_cast<float>(1.0 / *raster->pixel_size_m);
    print_line(stdout, "[terrain] Pixel size: " + fmt::fixed(float(*raster->pixel_size_m), 2) +
                           " m, height scale: " + fmt::fixed(scene.params.zscale, 4));
  }
  return {};
}

}  // namespace mervane::viewer::terrain_scene
