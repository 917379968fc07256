// TerrainSpike: loaders, mosaics and the page table.
#include "gpu/bind_entries.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/fork_guard.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "terrain/spike/streaming.hpp"

namespace mervane::terrain {
namespace {

// Resolution, in-flight count and pool size are raised to at least 1, so a zeroed request still
// yields a working loader; bounds and extents always come from the tiling system, never from the
// request.
LoaderConfig loader_config(const TilingSystem& t, const LoaderRequest& r) {
  return {.bounds = t.bounds, .extent_x = t.geometry.ext_x, .extent_y = t.geometry.ext_y,
          .tile_resolution = std::max(r.tile_resolution, 1u), .max_in_flight = std::max<uint64_t>(r.max_in_flight, 1),
          .pool_size = std::max<uint64_t>(r.pool_size, 1)};
}

// Parses the policy, then spawns the new loader, and touches `slot` only after both succeed, so a
// bad policy or a failed spawn leaves the running loader in place.
template <class Sample>
Result<void, std::string> replace_loader(TerrainSpike& s, const LoaderRequest& r,
                                         std::shared_ptr<const TileReader<Sample>> reader,
                                         ForkLocalPtr<TileLoader<Sample>>& slot) {
  gpu::check_not_forked();  // the old loader's threads stayed in the parent
  auto policy = parse_coalesce_policy(r.policy);
  if (!policy) return std::move(policy).error();
  auto loader = TileLoader<Sample>::spawn(loader_config(*s.tiling, r), std::move(reader), *policy);
  if (!loader) return std::move(loader).error();
  slot = std::move(loader).value();  // the old loader winds down on its own
  return {};
}

// The pipeline for a new filtering choice and the bind groups on its layouts.
Result<void, std::string> rebuild_pipeline(TerrainSpike& s, bool filterable) {
  WGPUDevice dev = s.device.get();
  auto pipeline = create_terrain_pipeline(*s.cache, s.adapter.get(), WGPUTextureFormat_RGBA8UnormSrgb, 1,
                                          std::nullopt, filterable);
  if (!pipeline) return pipeline.error().message;
  const TerrainPipeline& tp = *pipeline;
  const WGPUBindGroupEntry globals_entries[] = {gpu::buffer_binding(0, s.globals_buffer.get()),
                                                gpu::buffer_binding(1, s.height_range_buffer.get())};
  const WGPUBindGroupEntry lut_entries[] = {gpu::view_binding(0, s.colormap_lut.view.get()),
                                            gpu::sampler_binding(1, s.colormap_lut.sampler.get())};
  auto g0 = gpu::create_bind_group(dev, "qz.Terrain.bg.globals", tp.globals_layout.get(), globals_entries);
  if (!g0) return g0.error().message;
  auto g2 = gpu::create_bind_group(dev, "qz.Terrain.bg.lut", tp.lut_layout.get(), lut_entries);
  if (!g2) return g2.error().message;
  // Without a page table the tile group is built with std::nullopt in place of the table buffer,
  // as the initial build does.
  std::optional<WGPUBuffer> table;
  if (s.page_table) table = s.page_table->buffer.get();
  auto g3 = create_tile_bind_group(tp, dev, s.tile_uniforms_buffer.get(), table, s.tile_slot_buffer.get(),
                                   s.mosaic_params_buffer.get());
  if (!g3) return g3.error().message;
  // Nothing in `s` changes until every creation above succeeded, so a failed rebuild leaves the
  // old pipeline and its three bind groups matching one another. The height group (group 1) is not
  // rebuilt here; the caller builds it against the new height layout.
  s.terrain_pipeline = std::move(pipeline).value();
  s.globals_bind_group = std::move(g0).value();
  s.lut_bind_group = std::move(g2).value();
  s.tile_bind_group = std::move(g3).value();
  s.height_filterable = filterable;
  return {};
}

}  // namespace

// Needs enable_tiling first. With a path template the reader takes files scaled by `r.scale` and
// shifted by `r.offset`; without one it takes a synthetic reader.
Result<void, std::string> enable_height_loader(TerrainSpike& s, const LoaderRequest& r) {
  if (!s.tiling) return std::string(kNoTiling);
  auto reader = r.path_template ? make_height_file_reader(*r.path_template, r.scale, r.offset)
                                : make_height_synth_reader();
  return replace_loader(s, r, std::move(reader), s.height_loader);
}

// Same shape as the height loader: tiling is required, and a file reader is used when a path
// template is given, a synthetic one otherwise.
Result<void, std::string> enable_overlay_loader(TerrainSpike& s, const LoaderRequest& r) {
  if (!s.tiling) return std::string(kNoTiling);
  auto reader = r.path_template ? make_overlay_file_reader(*r.path_template) : make_overlay_synth_reader();
  return replace_loader(s, r, std::move(reader), s.overlay_loader);
}

// Steps run in a fixed order: make the mosaic, then a new compositor and pipeline if the filtering
// choice changes, then the height group, the mosaic parameters and the compositor's bindings. The
// record takes the mosaic, compositor and group only after the error scope finishes clean.
Result<void, std::string> enable_height_mosaic(TerrainSpike& s, uint32_t tile_px, uint32_t tiles_x,
                                               uint32_t tiles_y, std::optional<uint32_t> fixed_lod,
                                               bool filter_linear) {
  WGPUDevice dev = s.device.get();
  auto mosaic = create_height_mosaic(dev, *s.cache, {.tile_px = tile_px, .tiles_x = tiles_x, .tiles_y = tiles_y,
                                                     .fixed_lod = fixed_lod},
                                     filter_linear);
  if (!mosaic) return std::move(mosaic).error();
  gpu::ErrorScope scope(dev);
  // The compositor's height binding must take the new mosaic's texture too.
  std::optional<scene::OverlayRenderer> compositor;
  // The compositor is remade only when the filtering choice changes and one already exists. Its
  // uniforms are copied so the overlay settings in use carry over.
  if (filter_linear != s.height_filterable && s.overlay_renderer) {
    auto made = scene::OverlayRenderer::create(*s.cache, WGPUTextureFormat_RGBA8UnormSrgb, filter_linear);
    if (!made) return made.error().message;
    compositor = std::move(made).value();
    compositor->uniforms = s.overlay_renderer->uniforms;
  }
  // This must come before the height group is built, because that group uses
  // `s.terrain_pipeline.height_layout`, which the rebuild replaces.
  if (filter_linear != s.height_filterable)
    if (auto ok = rebuild_pipeline(s, filter_linear); !ok) return ok;
  const WGPUBindGroupEntry height_entries[] = {gpu::view_binding(0, mosaic->view.get()),
                                               gpu::sampler_binding(1, mosaic->sampler.get())};
  auto g1 = gpu::create_bind_group(dev, "qz.Terrain.bg.height", s.terrain_pipeline.height_layout.get(),
                                   height_entries);
  if (!g1) return g1.error().message;
  // The tile counts reach the shader through the mosaic-params buffer that the tile bind group
  // already references, so no group has to be rebuilt for them.
  const MosaicParams params = mosaic_params(tiles_x, tiles_y);
  gpu::write_buffer(s.queue.get(), s.mosaic_params_buffer.get(), 0, &params, sizeof params);
  if (compositor) {
    if (auto ok = compositor->rebuild_bind_group(dev, s.overlay_mosaic ? s.overlay_mosaic->view.get() : nullptr,
                                                 mosaic->view.get(),
                                                 s.page_table ? s.page_table->buffer.get() : nullptr);
        !ok)
      return ok.error().message;
    compositor->write_uniforms(s.queue.get());
  }
  // A GPU error caught by the scope returns here, before the record's mosaic, compositor and
  // height group are replaced.
  if (auto e = scope.finish()) return e->message;
  if (compositor) s.overlay_renderer = std::move(compositor);
  s.height_bind_group = std::move(g1).value();
  // The placeholder's view and sampler are released because the new height group no longer
  // references them.
  s.dummy_height_view.reset();
  s.dummy_height_sampler.reset();
  s.height_mosaic = std::move(mosaic).value();
  return {};
}

// On first use the compositor is created with the current height filtering. It is bound to the new
// overlay plus whatever height mosaic and page table exist, or null for those absent.
Result<void, std::string> enable_overlay_mosaic(TerrainSpike& s, uint32_t tile_px, uint32_t tiles_x,
                                                uint32_t tiles_y, bool srgb, bool filter_linear) {
  WGPUDevice dev = s.device.get();
  auto mosaic = create_overlay_mosaic(dev, *s.cache, {.tile_px = tile_px, .tiles_x = tiles_x, .tiles_y = tiles_y},
                                      srgb, filter_linear);
  if (!mosaic) return std::move(mosaic).error();
  if (!s.overlay_renderer) {
    auto made = scene::OverlayRenderer::create(*s.cache, WGPUTextureFormat_RGBA8UnormSrgb, s.height_filterable);
    if (!made) return made.error().message;
    s.overlay_renderer = std::move(made).value();
  }
  scene::OverlayRenderer& ov = *s.overlay_renderer;
  if (auto ok = ov.rebuild_bind_group(dev, mosaic->view.get(), s.height_mosaic ? s.height_mosaic->view.get() : nullptr,
                                      s.page_table ? s.page_table->buffer.get() : nullptr);
      !ok)
    return ok.error().message;
  // Both params are set and uploaded with write_uniforms before the record keeps the mosaic, so a
  // bind failure above leaves the uniforms untouched.
  ov.uniforms.overlay_params[0] = 1.0f;
  ov.uniforms.overlay_params[1] = 1.0f;
  ov.write_uniforms(s.queue.get());
  s.overlay_mosaic = std::move(mosaic).value();
  return {};
}

// Needs a height mosaic. The entry count is multiplied in 64 bits, so a 4 x 3 mosaic gives 12
// entries and large counts cannot wrap in 32 bits.
Result<void, std::string> enable_page_table(TerrainSpike& s) {
  if (!s.height_mosaic) return std::string(kNoHeightMosaic);
  const MosaicSlots& slots = s.height_mosaic->slots;
  WGPUDevice dev = s.device.get();
  auto table = create_page_table(dev, uint64_t(slots.tiles_x) * slots.tiles_y);
  if (!table) return std::move(table).error();
  gpu::ErrorScope scope(dev);
  // The table is filled from the mosaic's slots, then the tile group is rebuilt to reference it.
  // The compositor picks the table up when record_and_submit rebinds it each frame.
  write_page_table(*table, s.queue.get(), slots);
  auto g3 = create_tile_bind_group(s.terrain_pipeline, dev, s.tile_uniforms_buffer.get(), table->buffer.get(),
                                   s.tile_slot_buffer.get(), s.mosaic_params_buffer.get());
  if (auto e = scope.finish()) return e->message;
  if (!g3) return g3.error().message;
  s.page_table = std::move(table).value();
  s.tile_bind_group = std::move(g3).value();
  return {};
}

}  // namespace mervane::terrain
