/*
 * Creates the offscreen terrain renderer: it checks the request, opens a device, then builds the
 * render targets, pipeline, grid buffers, small uniform buffers, colour-map LUT, a one-texel
 * placeholder height texture and the four bind groups, all under one error scope. apply_uniforms
 * re-uploads the globals and height-range blocks and updates the record only after its scope
 * reports no error. set_camera_look_at swaps the matrices in and rolls them back if that upload
 * fails.
 */
#include "terrain/spike/spike.hpp"

#include <algorithm>

#include "camera/camera.hpp"
#include "colormap/builtin.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "terrain/spike/device.hpp"
#include "terrain/spike/grid_mesh.hpp"

namespace mervane::terrain {
namespace {

// The small tile and mosaic blocks use this; the globals and height-range blocks use
// gpu::kParamBlockUsage instead.
constexpr WGPUBufferUsage kUniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// Bounds are inclusive. Grid has only an upper bound here because create_terrain_spike raises it
// to at least 2 before checking.
std::optional<std::string> check_request(const SpikeRequest& r) {
  if (r.width < 1 || r.width > kSpikeMaxSize || r.height < 1 || r.height > kSpikeMaxSize)
    return "width and height must be between " + std::to_string(1) + " and " + std::to_string(kSpikeMaxSize) +
           ", got " + std::to_string(r.width) + "x" + std::to_string(r.height);
  if (r.grid > kSpikeMaxGrid)
    return "grid must be at most " + std::to_string(kSpikeMaxGrid) + ", got " + std::to_string(r.grid);
  return std::nullopt;
}

// Every step after the device; the first failure's text.
Result<void, std::string> build(TerrainSpike& s, uint32_t g, colormap::BuiltinColormap ramp) {
  // Steps run in the order the record needs them, and each returns the first failure's message at
  // once; fields set before a failure stay in the record.
  WGPUDevice dev = s.device.get();
  auto target = [&](const char* label, WGPUTextureFormat format, WGPUTextureUsage usage, gpu::Texture& tex,
                    gpu::TextureView& view) -> gpu::Status {
    auto t = gpu::create_texture(dev, {.label = label, .width = s.width, .height = s.height, .format = format,
                                       .usage = usage});
    if (!t) return t.error();
    auto v = gpu::create_view(t->get(), label);
    if (!v) return v.error();
    tex = std::move(t).value();
    view = std::move(v).value();
    return {};
  };
  if (auto ok = target("terrain-color", WGPUTextureFormat_RGBA8UnormSrgb,
                       WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc, s.color_texture, s.color_view);
      !ok)
    return ok.error().message;
  // The normal target also allows TextureBinding, so the overlay pass can sample it after the
  // terrain pass writes it.
  if (auto ok = target("terrain-normal", WGPUTextureFormat_RGBA16Float,
                       WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, s.normal_texture,
                       s.normal_view);
      !ok)
    return ok.error().message;

  // Whether R32Float height is filterable depends on the Float32Filterable feature. The choice
  // selects the pipeline variant and the placeholder sampler's filter, and enable_height_mosaic
  // compares against it later.
  s.height_filterable = gpu::device_has_feature(dev, WGPUFeatureName_Float32Filterable);
  auto pipeline = create_terrain_pipeline(*s.cache, s.adapter.get(), WGPUTextureFormat_RGBA8UnormSrgb, 1,
                                          std::nullopt, s.height_filterable);
  if (!pipeline) return pipeline.error().message;
  s.terrain_pipeline = std::move(pipeline).value();

  {
    // The mesh lives only inside this block, so its CPU copy is freed once both buffers are
    // uploaded.
    const GridMesh mesh = generate_grid_mesh(g);
    const uint64_t vbytes = mesh.vertices.size() * sizeof(TerrainVertex);
    const uint64_t ibytes = mesh.indices.size() * sizeof(uint32_t);
    auto vb = gpu::create_buffer_with_data(dev, "terrain-xyuv-vbuf", mesh.vertices.data(), vbytes,
                                           WGPUBufferUsage_Vertex);
    if (!vb) return vb.error().message;
    s.vertex_buffer = std::move(vb).value();
    // Only the vertex, index and globals byte counts go into the tally; the small uniform buffers
    // are not counted.
    s.tracked.add(vbytes);
    auto ib = gpu::create_buffer_with_data(dev, "terrain-xyuv-ibuf", mesh.indices.data(), ibytes,
                                           WGPUBufferUsage_Index);
    if (!ib) return ib.error().message;
    s.index_buffer = std::move(ib).value();
    s.tracked.add(ibytes);
    // At g = 128 there are 130^2 = 16900 vertices and 6 x 129^2 = 99846 indices. At the largest
    // grid, 3343, the count is 6 x 3344^2 = 67094016, which still fits in uint32_t.
    s.index_count = static_cast<uint32_t>(mesh.indices.size());
  }

  // The initial block uses the default uniforms and the fixed construction camera, with aspect
  // width / height.
  s.globals = initial_globals(s.uniforms, s.width, s.height);
  auto ubo = gpu::create_buffer_with_data(dev, "terrain-ubo", &s.globals, sizeof(Globals), gpu::kParamBlockUsage);
  if (!ubo) return ubo.error().message;
  s.globals_buffer = std::move(ubo).value();
  s.tracked.add(sizeof(Globals));
  const TileUniforms remap{{1.0f, 1.0f, 0.0f, 0.0f}};
  const TileSlot slot{};
  const MosaicParams mosaic{};
  const HeightRange range = height_range(s.uniforms.height_min, s.uniforms.height_max);
  struct Small {
    const char* label;
    const void* data;
    gpu::Buffer* out;
    WGPUBufferUsage usage;
  } smalls[] = {{"terrain-tile-ubo", &remap, &s.tile_uniforms_buffer, kUniform},
                {"terrain-tile-slot-ubo", &slot, &s.tile_slot_buffer, kUniform},
                {"terrain-mosaic-params-ubo", &mosaic, &s.mosaic_params_buffer, kUniform},
                {"terrain-height-range-ubo", &range, &s.height_range_buffer, gpu::kParamBlockUsage}};
  for (const Small& b : smalls) {
    // Each of the four blocks is uploaded as exactly 16 bytes from its source object.
    auto made = gpu::create_buffer_with_data(dev, b.label, b.data, 16, b.usage);
    if (!made) return made.error().message;
    *b.out = std::move(made).value();
  }

  auto lut = colormap::create_colormap_lut_texture(*s.cache, s.queue.get(), s.adapter.get(), ramp);
  if (!lut) return std::move(lut).error();
  s.colormap_lut = std::move(lut).value();
  s.lut_format = s.colormap_lut.format_name;

  // A single R32Float texel holding 0.0 gives group 1 a valid height binding before any mosaic
  // exists. enable_height_mosaic releases its view and sampler.
  auto dummy = gpu::create_texture(dev, {.label = "dummy-height-r32f", .format = WGPUTextureFormat_R32Float,
                                         .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!dummy) return dummy.error().message;
  s.dummy_height_texture = std::move(dummy).value();
  const float zero = 0.0f;
  if (auto ok = gpu::write_texture_2d(dev, s.queue.get(), s.dummy_height_texture.get(), &zero, 4, 4, 1, 1); !ok)
    return ok.error().message;
  auto dummy_view = gpu::create_view(s.dummy_height_texture.get(), "dummy-height-r32f");
  if (!dummy_view) return dummy_view.error().message;
  s.dummy_height_view = std::move(dummy_view).value();
  // Uses Nearest when Float32Filterable is missing, matching the pipeline variant chosen above.
  const WGPUFilterMode filter = s.height_filterable ? WGPUFilterMode_Linear : WGPUFilterMode_Nearest;
  auto sampler = s.cache->sampler({.label = "dummy-height-sampler", .mag_filter = filter, .min_filter = filter});
  if (!sampler) return sampler.error().message;
  s.dummy_height_sampler = std::move(sampler).value();

  const TerrainPipeline& tp = s.terrain_pipeline;
  const WGPUBindGroupEntry globals_entries[] = {gpu::buffer_binding(0, s.globals_buffer.get()),
                                                gpu::buffer_binding(1, s.height_range_buffer.get())};
  const WGPUBindGroupEntry height_entries[] = {gpu::view_binding(0, s.dummy_height_view->get()),
                                               gpu::sampler_binding(1, s.dummy_height_sampler->get())};
  const WGPUBindGroupEntry lut_entries[] = {gpu::view_binding(0, s.colormap_lut.view.get()),
                                            gpu::sampler_binding(1, s.colormap_lut.sampler.get())};
  auto g0 = gpu::create_bind_group(dev, "qz.Terrain.bg.globals", tp.globals_layout.get(), globals_entries);
  if (!g0) return g0.error().message;
  auto g1 = gpu::create_bind_group(dev, "qz.Terrain.bg.height", tp.height_layout.get(), height_entries);
  if (!g1) return g1.error().message;
  auto g2 = gpu::create_bind_group(dev, "qz.Terrain.bg.lut", tp.lut_layout.get(), lut_entries);
  if (!g2) return g2.error().message;
  // The tile group starts without a page table; enable_page_table rebuilds it with one.
  auto g3 = create_tile_bind_group(tp, dev, s.tile_uniforms_buffer.get(), std::nullopt, s.tile_slot_buffer.get(),
                                   s.mosaic_params_buffer.get());
  if (!g3) return g3.error().message;
  // The record takes the four groups only after all of them were created.
  s.globals_bind_group = std::move(g0).value();
  s.height_bind_group = std::move(g1).value();
  s.lut_bind_group = std::move(g2).value();
  s.tile_bind_group = std::move(g3).value();
  return {};
}

}  // namespace

Result<std::unique_ptr<TerrainSpike>, std::string> create_terrain_spike(const SpikeRequest& request) {
  SpikeRequest r = request;
  // A grid below 2 is raised to 2 before the checks, since the mesh needs at least 2 columns.
  r.grid = std::max(r.grid, 2u);
  if (auto e = check_request(r)) return *e;
  auto ramp = colormap::parse_colormap_name(r.colormap);
  if (!ramp) return std::move(ramp).error();

  auto opened = open_terrain_device();
  if (!opened) return std::move(opened).error();
  auto s = std::make_unique<TerrainSpike>();
  s->adapter = std::move(opened->adapter);
  s->device = std::move(opened->device);
  s->queue = std::move(opened->queue);
  // The cache is built on a clone of the device handle, so shaders, layouts and samplers come from
  // the same device.
  s->cache = std::make_unique<gpu::PipelineCache>(s->device.clone());
  s->width = r.width;
  s->height = r.height;

  gpu::ErrorScope scope(s->device.get());
  auto built = build(*s, r.grid, *ramp);
  // The scope is finished before either result is looked at, so it is popped on every path. If
  // build failed, its own text is returned in preference to the scope's.
  auto caught = scope.finish();
  if (!built) return std::move(built).error();  // the record's tally gives the counted buffers back
  if (caught) return caught->message;
  return s;
}

gpu::Status apply_uniforms(TerrainSpike& spike, const SpikeUniforms& next) {
  // View and projection come from the block last uploaded; everything else comes from `next`.
  const Globals block = compose_globals(next, spike.globals);
  gpu::ErrorScope scope(spike.device.get());
  gpu::write_buffer(spike.queue.get(), spike.globals_buffer.get(), 0, &block, sizeof block);
  const HeightRange range = height_range(next.height_min, next.height_max);
  gpu::write_buffer(spike.queue.get(), spike.height_range_buffer.get(), 0, &range, sizeof range);
  if (auto e = scope.finish()) return *e;
  // The record is updated only after both writes passed the scope, so a failed upload leaves
  // `uniforms` and `globals` as they were.
  spike.uniforms = next;
  spike.globals = block;
  return {};
}

// The look-at checks run before anything changes.
Result<void, std::string> set_camera_look_at(TerrainSpike& spike, const Vec3& eye, const Vec3& target,
                                             const Vec3& up, float fovy_deg, float znear, float zfar) {
  if (auto e = camera::validate_camera_look_at(eye, target, up, fovy_deg, znear, zfar)) return *e;
  const SpikeCamera cam = spike_camera(eye, target, up, fovy_deg, znear, zfar, spike.width, spike.height);
  const Globals previous = spike.globals;
  // The new matrices are placed in `spike.globals` before apply_uniforms runs, because
  // apply_uniforms composes from the record's globals. The old block is restored if the upload
  // fails.
  spike.globals = with_camera(spike.globals, cam);
  if (auto ok = apply_uniforms(spike, spike.uniforms); !ok) {
    spike.globals = previous;
    return ok.error().message;
  }
  return {};
}

}  // namespace mervane::terrain
