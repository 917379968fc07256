// Scene construction, terrain mesh, Globals, camera step and height upload.
#include "scene/scene.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "camera/camera.hpp"
#include "core/gpu_context.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/finite.hpp"
#include "scene/native_text.hpp"
#include "scene/overlays.hpp"
#include "scene/reflections.hpp"
#include "scene/ssao.hpp"
#include "scene/text_mesh_renderer.hpp"

namespace mervane::scene {

namespace {

// Used by the tile, tile slot and mosaic buffers, which are written once at creation.
constexpr WGPUBufferUsage kUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

SceneError runtime(std::string m) { return {SceneError::Kind::Runtime, std::move(m)}; }

// Used both for the 2 x 2 placeholder texture and for its initial colour-ramp range, so the two
// agree.
constexpr float kPlaceholderHeights[4] = {0.0f, 0.25f, 0.5f, 0.75f};

// The same sampler key is requested at setup and on every height upload.
gpu::SamplerKey height_sampler_key() { return {.label = "scene-height-sampler"}; }

// Reads the current s.height_view and s.height_sampler, so callers must set those before calling.
gpu::Expected<gpu::BindGroup> make_height_bind_group(const Scene& s) {
  const WGPUBindGroupEntry e[] = {gpu::view_binding(0, s.height_view.get()),
                                  gpu::sampler_binding(1, s.height_sampler.get())};
  return gpu::create_bind_group(s.device.get(), "qz.Terrain.bg.height", s.terrain_pipeline.height_layout.get(), e);
}

gpu::Status make_reflection_fallback(Scene& s) {
  WGPUDevice d = s.device.get();
  const terrain::PlanarReflectionUniforms off{};
  // A value-initialised record, so enable_reflections is 0 in this fallback group.
  auto ubo = gpu::create_buffer_with_data(d, "scene.reflection_fallback_ubo", &off, sizeof off,
                                          gpu::kParamBlockUsage);
  if (!ubo) return ubo.error();
  auto color = gpu::create_texture(d, {.label = "scene.reflection_fallback_color",
                                       .usage = WGPUTextureUsage_TextureBinding});
  if (!color) return color.error();
  auto depth = gpu::create_texture(d, {.label = "scene.reflection_fallback_depth", .format = kDepthFormat,
                                       .usage = WGPUTextureUsage_TextureBinding});
  if (!depth) return depth.error();
  auto color_view = gpu::create_view(color->get(), "scene.reflection_fallback_color");
  if (!color_view) return color_view.error();
  auto depth_view = gpu::create_view(depth->get(), "scene.reflection_fallback_depth");
  if (!depth_view) return depth_view.error();
  auto sampler = s.cache->sampler({.label = "scene.reflection_fallback_sampler"});
  if (!sampler) return sampler.error();
  const WGPUBindGroupEntry e[] = {gpu::buffer_binding(0, ubo->get()), gpu::view_binding(1, color_view->get()),
                                  gpu::sampler_binding(2, sampler->get()), gpu::view_binding(3, depth_view->get())};
  auto group = gpu::create_bind_group(d, "scene.reflection_fallback", s.terrain_pipeline.reflection_layout.get(), e);
  if (!group) return group.error();
  s.reflection_fallback_bind_group = std::move(group).value();
  return {};
}


// The lowest and highest finite value; (0, 0) when there is none.
std::pair<float, float> finite_range(std::span<const float> values) {
  // lo starts at +inf and hi at -inf. If no value is finite they stay crossed, and the empty case
  // returns (0, 0). {NaN, 2, -1, inf} gives (-1, 2).
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (float v : values)
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  if (lo > hi) return {0.0f, 0.0f};
  return {lo, hi};
}

// Refuses a zero side or a side above the device's 2D texture limit, reporting both sides under
// the caller's argument name.
SceneResult<void> check_height_size(const Scene& s, uint32_t rows, uint32_t columns, const char* arg) {
  const uint32_t max_side = gpu::device_limits(s.device.get()).maxTextureDimension2D;
  if (rows == 0 || columns == 0 || rows > max_side || columns > max_side)
    return SceneError{SceneError::Kind::Value, std::string(arg) + " sides must be between 1 and " +
                                                   std::to_string(max_side) + ", got (" + std::to_string(rows) +
                                                   ", " + std::to_string(columns) + ")"};
  return {};
}

}  // namespace

// The three groups made on the terrain pipeline's layouts from the Scene's
// globals and height-range buffers, height view and sampler, and colour-map
// lookup.
gpu::Status make_terrain_groups(Scene& s) {
  // The main pass's group 0 uses the camera's Globals buffer; the reflection pass builds its own
  // group 0.
  const WGPUBindGroupEntry g[] = {gpu::buffer_binding(0, s.uniform_buffer.get()),
                                  gpu::buffer_binding(1, s.height_range_buffer.get())};
  auto globals = gpu::create_bind_group(s.device.get(), "qz.Terrain.bg.globals",
                                        s.terrain_pipeline.globals_layout.get(), g);
  if (!globals) return globals.error();
  auto height = make_height_bind_group(s);
  if (!height) return height.error();
  const WGPUBindGroupEntry l[] = {gpu::view_binding(0, s.colormap_lut.view.get()),
                                  gpu::sampler_binding(1, s.colormap_lut.sampler.get())};
  auto lut = gpu::create_bind_group(s.device.get(), "qz.Terrain.bg.lut", s.terrain_pipeline.lut_layout.get(), l);
  if (!lut) return lut.error();
  s.globals_bind_group = std::move(globals).value();
  s.height_bind_group = std::move(height).value();
  s.lut_bind_group = std::move(lut).value();
  return {};
}

MainPassVariant main_pass_variant(uint32_t sample_count) {
  // A sample count of 0 becomes 1. Only multisampled variants set kDepthFormat; single-sample
  // keeps MainPassVariant's default depth format.
  MainPassVariant v{.sample_count = std::max(1u, sample_count)};
  if (v.sample_count >= 2) v.depth_format = kDepthFormat;
  return v;
}

gpu::Expected<terrain::TerrainPipeline> build_terrain_pipeline(gpu::PipelineCache& cache, WGPUAdapter adapter,
                                                               const MainPassVariant& variant,
                                                               bool float32_filterable) {
  return terrain::create_terrain_pipeline(cache, adapter, kColorFormat, variant.sample_count, variant.depth_format,
                                          float32_filterable);
}

TerrainMesh build_terrain_mesh(uint32_t grid) {
  const uint32_t n = std::max(grid, 2u);
  // A grid below 2 is raised to 2. Vertices cover [-1.5, 1.5] in xy and [0, 1] in uv; grid 3 gives
  // step 1.5 and positions -1.5, 0, 1.5.
  const float step = 3.0f / float(n - 1);
  TerrainMesh m;
  m.vertices.reserve(size_t(n) * n);
  for (uint32_t j = 0; j < n; ++j)
    for (uint32_t i = 0; i < n; ++i)
      m.vertices.push_back({{-1.5f + step * float(i), -1.5f + step * float(j)},
                            {float(i) / float(n - 1), float(j) / float(n - 1)}});
  m.indices.reserve(size_t(6) * (n - 1) * (n - 1));
  for (uint32_t j = 0; j + 1 < n; ++j)
    for (uint32_t i = 0; i + 1 < n; ++i) {
      // a is the current vertex, b the one a row below, c the one to the right, and d diagonal;
      // (a, b, c) and (c, b, d) share the b–c edge.
      const uint32_t a = j * n + i, b = (j + 1) * n + i, c = a + 1, d = b + 1;
      m.indices.insert(m.indices.end(), {a, b, c, c, b, d});
    }
  return m;
}

// With clamp set, the coarse factor gets a floor of 1 and the skirt depth a floor of 0. Scene
// creation passes false; camera updates and the reflection pass pass true.
terrain::Globals build_globals(const Scene& s, bool clamp) {
  terrain::Globals g{};
  std::memcpy(g.view, s.view.data(), 64);
  std::memcpy(g.proj, s.proj.data(), 64);
  g.sun_exposure[0] = s.sun_direction[0];
  g.sun_exposure[1] = s.sun_direction[1];
  g.sun_exposure[2] = s.sun_direction[2];
  g.sun_exposure[3] = s.exposure;
  g.spacing_h_exag_pad[0] = s.spacing;
  // Height span max - min; a height upload later overwrites it with the range returned by
  // terrain::height_range.
  g.spacing_h_exag_pad[1] = s.height_max - s.height_min;
  g.spacing_h_exag_pad[2] = s.height_exaggeration;
  g.spacing_h_exag_pad[3] = float(s.palette_index);
  g._pad_tail[0] = s.lod_morph;
  g._pad_tail[1] = clamp ? max_or_low(s.coarse_factor, 1.0f) : s.coarse_factor;
  g._pad_tail[2] = clamp ? max_or_low(s.skirt_depth, 0.0f) : s.skirt_depth;
  g._pad_tail[3] = float(s.skirt_mask);
  return g;
}

Mat4 scene_view_matrix(const std::array<float, 3>& eye, const std::array<float, 3>& target,
                       const std::array<float, 3>& up) {
  return camera::view_matrix_look_at({eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]},
                                     {up[0], up[1], up[2]});
}

// Right-handed perspective mapping depth into [0, 1]: z = -znear gives 0 and z = -zfar gives 1.
// fovy 90 makes t = 1, so p[5] = 1, and aspect 2 gives p[0] = 0.5.
Mat4 scene_projection(float fovy_deg, float aspect, float znear, float zfar) {
  const float t = std::tan(fovy_deg * 0.017453292f / 2.0f);
  Mat4 p{};
  p[0] = 1.0f / (t * aspect);
  p[5] = 1.0f / t;
  p[10] = zfar / (znear - zfar);
  p[11] = -1.0f;
  p[14] = znear * zfar / (znear - zfar);
  return p;
}

// Width, height, grid and colormap are validated before any GPU object is made. After that, every
// failure goes through fail, which prefers a validation error captured by the scope. On success,
// pending writes are submitted and the memory peak is recorded.
SceneResult<std::unique_ptr<Scene>> create_scene(const SceneConfig& config) {
  const GpuContext& ctx = gpu_context();
  auto s = std::make_unique<Scene>();
  s->device = ctx.device.clone();
  s->queue = ctx.queue.clone();
  s->adapter = ctx.adapter.clone();
  s->cache = ctx.cache.get();
  WGPUDevice d = s->device.get();

  const uint32_t max_side = gpu::device_limits(d).maxTextureDimension2D;
  auto side = [&](uint32_t v, const char* name) -> std::optional<SceneError> {
    if (v == 0 || v > max_side)
      return SceneError{SceneError::Kind::Value, std::string(name) + " must be between 1 and " +
                                                     std::to_string(max_side) + ", got " + std::to_string(v)};
    return std::nullopt;
  };
  if (auto e = side(config.width, "width")) return *e;
  if (auto e = side(config.height, "height")) return *e;
  // The default grid is 128, the cap is kMaxGrid, and values below 2 are raised to 2 further down.
  const uint32_t grid_arg = config.grid.value_or(128);
  if (grid_arg > kMaxGrid)
    return SceneError{SceneError::Kind::Value,
                      "grid must be at most " + std::to_string(kMaxGrid) + ", got " + std::to_string(grid_arg)};
  const std::string colormap_name = config.colormap.value_or("viridis");
  auto colormap = colormap::parse_colormap_name(colormap_name);
  // Colormap errors occur before the error scope opens, so they are returned directly.
  if (!colormap) return runtime(colormap.error());

  s->width = config.width;
  s->height = config.height;
  s->grid = std::max(grid_arg, 2u);
  // Must match build_terrain_mesh: 6 * (n - 1)^2 indices, so grid 128 gives 96774.
  s->index_count = 6 * (s->grid - 1) * (s->grid - 1);
  s->float32_filterable = wgpuDeviceHasFeature(d, WGPUFeatureName_Float32Filterable);
  s->view = scene_view_matrix({3, 2, 3}, {0, 0, 0}, {0, 1, 0});
  // Width and height were checked nonzero above, so the aspect ratio never divides by zero.
  s->proj = scene_projection(45.0f, float(s->width) / float(s->height), 0.1f, 100.0f);

  gpu::ErrorScope scope(d);
  // An error caught by the scope replaces the caller's message.
  auto fail = [&](const std::string& m) -> SceneError {
    if (auto e = scope.finish()) return runtime("Scene setup failed: " + e->message);
    return runtime(m);
  };
  // Single-sample targets, matching main_pass_variant(1) below.
  auto targets = make_targets(*s, 1);
  if (!targets) return fail(targets.error().message);
  s->targets = std::move(targets).value();
  auto pipeline = build_terrain_pipeline(*s->cache, s->adapter.get(), main_pass_variant(1), s->float32_filterable);
  if (!pipeline) return fail(pipeline.error().message);
  s->terrain_pipeline = std::move(pipeline).value();
  auto ssao = make_ssao_targets(*s);
  if (!ssao) return fail(ssao.error().message);
  s->ssao_targets = std::move(ssao).value();
  auto scene_ssao = create_scene_ssao(*s);
  // The error from create_scene_ssao is replaced with this fixed message.
  if (!scene_ssao) return fail("SSAO system temporarily disabled due to pipeline validation issues");
  s->slots.ssao = std::move(scene_ssao).value();
  write_ssao_settings(*s);

  const TerrainMesh mesh = build_terrain_mesh(s->grid);
  auto vb = gpu::create_buffer_with_data(d, "scene-xyuv-vbuf", mesh.vertices.data(),
                                         mesh.vertices.size() * sizeof(terrain::TerrainVertex),
                                         WGPUBufferUsage_Vertex);
  if (!vb) return fail(vb.error().message);
  // Indices are uint32, 4 bytes each, matching the Uint32 index format used when drawing.
  auto ib = gpu::create_buffer_with_data(d, "scene-xyuv-ibuf", mesh.indices.data(), mesh.indices.size() * 4,
                                         WGPUBufferUsage_Index);
  if (!ib) return fail(ib.error().message);
  s->vertex_buffer = std::move(vb).value();
  s->index_buffer = std::move(ib).value();

  // The first Globals are built unclamped.
  s->uniforms = build_globals(*s, false);
  auto ubo = gpu::create_buffer_with_data(d, "scene-ubo", &s->uniforms, sizeof s->uniforms,
                                          gpu::kParamBlockUsage);
  if (!ubo) return fail(ubo.error().message);
  s->uniform_buffer = std::move(ubo).value();
  // The ramp spans the placeholder's texels until heights are uploaded.
  const auto [lowest, highest] = finite_range(kPlaceholderHeights);
  const terrain::HeightRange range = terrain::height_range(lowest, highest);
  auto range_ubo =
      gpu::create_buffer_with_data(d, "scene-height-range", &range, sizeof range, gpu::kParamBlockUsage);
  if (!range_ubo) return fail(range_ubo.error().message);
  s->height_range_buffer = std::move(range_ubo).value();

  auto lut = colormap::create_colormap_lut_texture(*s->cache, s->queue.get(), s->adapter.get(), *colormap);
  if (!lut) return fail(lut.error());
  s->colormap_lut = std::move(lut).value();

  // Placeholder height: 2 x 2 texels 0, 0.25 / 0.5, 0.75.
  auto dummy = gpu::create_texture(d, {.label = "scene-dummy-height", .width = 2, .height = 2,
                                       .format = WGPUTextureFormat_R32Float,
                                       .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!dummy) return fail(dummy.error().message);
  // Rows are padded to a 256-byte pitch: 2 floats are 8 bytes, so the pitch is 256 and the buffer
  // holds 512 bytes.
  const std::vector<uint8_t> rows = pad_height_rows(kPlaceholderHeights, 2, 2);
  if (auto ok = gpu::write_texture_2d(d, s->queue.get(), dummy->get(), rows.data(), rows.size(), 256, 2, 2); !ok)
    return fail(ok.error().message);
  auto dummy_view = gpu::create_view(dummy->get(), "scene-dummy-height");
  if (!dummy_view) return fail(dummy_view.error().message);
  s->height_view = std::move(dummy_view).value();
  auto sampler = s->cache->sampler(height_sampler_key());
  if (!sampler) return fail(sampler.error().message);
  s->height_sampler = std::move(sampler).value();
  // Made only after the height view and sampler are set, because the height group reads them.
  if (auto ok = make_terrain_groups(*s); !ok) return fail(ok.error().message);

  const terrain::TileUniforms remap{{1.0f, 1.0f, 0.0f, 0.0f}};
  const terrain::TileSlot slot{};
  const terrain::MosaicParams mosaic{};
  auto tile = gpu::create_buffer_with_data(d, "scene.tile_ubo", &remap, sizeof remap, kUniformUsage);
  auto tile_slot = gpu::create_buffer_with_data(d, "scene.tile_slot_ubo", &slot, sizeof slot, kUniformUsage);
  auto mosaic_buf = gpu::create_buffer_with_data(d, "scene.mosaic_params_ubo", &mosaic, sizeof mosaic, kUniformUsage);
  // All three buffers are created before checking; the first failure in creation order is
  // reported.
  if (!tile || !tile_slot || !mosaic_buf)
    return fail((!tile ? tile.error() : !tile_slot ? tile_slot.error() : mosaic_buf.error()).message);
  s->tile_uniform_buffer = std::move(tile).value();
  s->tile_slot_buffer = std::move(tile_slot).value();
  s->mosaic_params_buffer = std::move(mosaic_buf).value();
  auto tile_group = terrain::create_tile_bind_group(s->terrain_pipeline, d, s->tile_uniform_buffer.get(),
                                                    std::nullopt, s->tile_slot_buffer.get(),
                                                    s->mosaic_params_buffer.get());
  if (!tile_group) return fail(tile_group.error().message);
  s->tile_bind_group = std::move(tile_group).value();

  // Fallback cloud shadow: one texel of 1.0, the multiplier of no shadow, so
  // the terrain keeps its full sun term while cloud shadows are off.
  auto cloud = gpu::create_texture(d, {.label = "scene.dummy_cloud_shadow", .format = WGPUTextureFormat_R8Unorm,
                                       .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!cloud) return fail(cloud.error().message);
  const uint8_t unshadowed = 255;
  // A single R8 texel, so 1 byte per row.
  if (auto ok = gpu::write_texture_2d(d, s->queue.get(), cloud->get(), &unshadowed, 1, 1, 1, 1); !ok)
    return fail(ok.error().message);
  auto cloud_view = gpu::create_view(cloud->get(), "scene.dummy_cloud_shadow");
  auto cloud_sampler = s->cache->sampler({.label = "scene.dummy_cloud_sampler"});
  if (!cloud_view || !cloud_sampler)
    return fail((!cloud_view ? cloud_view.error() : cloud_sampler.error()).message);
  const WGPUBindGroupEntry c[] = {gpu::view_binding(0, cloud_view->get()),
                                  gpu::sampler_binding(1, cloud_sampler->get())};
  auto cloud_group = gpu::create_bind_group(d, "qz.Terrain.bg.cloud_shadows",
                                            s->terrain_pipeline.cloud_shadows_layout.get(), c);
  if (!cloud_group) return fail(cloud_group.error().message);
  s->cloud_shadow_bind_group = std::move(cloud_group).value();
  // The fallback reflection group is made before the renderer, on the same reflection layout.
  if (auto ok = make_reflection_fallback(*s); !ok) return fail(ok.error().message);
  // The renderer starts at level 0 with mode 0 uploaded, so the main pass ignores reflections
  // until they are enabled.
  auto reflections = create_planar_reflections(*s, 0);
  if (!reflections) return fail(reflections.error().message);
  (*reflections)->uniforms.enable_reflections = 0;
  if (auto ok = build_reflection_bind_group(*s, **reflections); !ok) return fail(ok.error().message);
  upload_reflection_uniforms(*s, **reflections);
  s->slots.reflections = std::move(reflections).value();
  // The overlay is built over the normal view of the targets.
  auto overlay = build_scene_overlay(*s, s->targets.normal_view.get(), nullptr);
  if (!overlay) return fail(overlay.error().message);
  s->slots.overlay = std::move(overlay).value();
  auto text_overlay = build_scene_text_overlay(*s);
  if (!text_overlay) return fail(text_overlay.error().message);
  s->slots.text_overlay = std::move(text_overlay).value();
  auto text3d = build_scene_text_meshes(*s, 1);
  if (!text3d) return fail(text3d.error().message);
  s->slots.text3d = std::move(text3d).value();

  // A final check of the scope catches validation errors from calls that reported success.
  if (auto e = scope.finish()) return runtime("Scene setup failed: " + e->message);
  // Flushes the queued texture and buffer writes made during setup.
  gpu::submit_pending_writes(d, s->queue.get());
  note_memory_peak(*s);
  return s;
}

// Returns the validation message and leaves the Scene unchanged if the camera is refused.
// Otherwise it rebuilds the clamped Globals and uploads them.
std::optional<std::string> update_scene_camera(Scene& s, const std::array<float, 3>& eye,
                                               const std::array<float, 3>& target, const std::array<float, 3>& up,
                                               float fovy_deg, float znear, float zfar) {
  if (auto e = camera::validate_camera_look_at({eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]},
                                               {up[0], up[1], up[2]}, fovy_deg, znear, zfar))
    return e;
  s.view = scene_view_matrix(eye, target, up);
  s.proj = scene_projection(fovy_deg, float(s.width) / float(s.height), znear, zfar);
  s.uniforms = build_globals(s, true);
  gpu::write_buffer(s.queue.get(), s.uniform_buffer.get(), 0, &s.uniforms, sizeof s.uniforms);
  return std::nullopt;
}

// Rounds width * 4 up to a multiple of 256: width 100 gives 400, which becomes 512, and width 64
// gives exactly 256. Widths are bounded by the device texture limit before use.
uint32_t height_bytes_per_row(uint32_t width) { return (width * 4 + 255) & ~255u; }

// values must hold width * height floats; the padding bytes after each row stay zero.
std::vector<uint8_t> pad_height_rows(std::span<const float> values, uint32_t width, uint32_t height) {
  const size_t pitch = height_bytes_per_row(width);
  std::vector<uint8_t> out(pitch * height, 0);
  for (uint32_t r = 0; r < height; ++r)
    std::memcpy(out.data() + r * pitch, values.data() + size_t(r) * width, size_t(width) * 4);
  return out;
}


// Order: create and fill the texture, swap the new view and sampler into the Scene, build the
// group, rebind the overlay, then update the range. A failure in either binding step swaps the old
// view and sampler back.
SceneResult<void> set_height_from_r32f(Scene& s, std::span<const float> values, uint32_t rows, uint32_t columns) {
  // Checked before the caller's `values` are read: the span may be empty.
  if (auto ok = check_height_size(s, rows, columns, "height_r32f"); !ok) return ok;
  WGPUDevice d = s.device.get();
  gpu::ErrorScope scope(d);
  auto fail = [&](const std::string& m) -> SceneError {
    if (auto e = scope.finish()) return runtime("Height upload failed: " + e->message);
    return runtime(m);
  };
  auto tex = gpu::create_texture(d, {.label = "scene-height-r32f", .width = columns, .height = rows,
                                     .format = WGPUTextureFormat_R32Float,
                                     .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding});
  if (!tex) return fail(tex.error().message);
  const std::vector<uint8_t> padded = pad_height_rows(values, columns, rows);
  if (auto ok = gpu::write_texture_2d(d, s.queue.get(), tex->get(), padded.data(), padded.size(),
                                      height_bytes_per_row(columns), columns, rows);
      !ok)
    return fail(ok.error().message);
  auto view = gpu::create_view(tex->get(), "scene-height-r32f");
  if (!view) return fail(view.error().message);
  auto sampler = s.cache->sampler(height_sampler_key());
  if (!sampler) return fail(sampler.error().message);
  // The old view and sampler come back when the new group is refused.
  std::swap(s.height_view, *view);
  std::swap(s.height_sampler, *sampler);
  auto group = make_height_bind_group(s);
  if (!group) {
    std::swap(s.height_view, *view);
    std::swap(s.height_sampler, *sampler);
    return fail(group.error().message);
  }
  // The overlay is rebound against the new view too; if it is refused, the Scene's view and
  // sampler go back to the old pair.
  if (auto ok = rebind_scene_overlay(s); !ok) {
    std::swap(s.height_view, *view);
    std::swap(s.height_sampler, *sampler);
    return fail(ok.error().message);
  }
  s.height_bind_group = std::move(group).value();
  // The colour ramp spans the uploaded heights (finite samples only).
  const auto [lo, hi] = finite_range(values);
  s.height_min = lo;
  s.height_max = hi;
  const terrain::HeightRange range = terrain::height_range(lo, hi);
  gpu::write_buffer(s.queue.get(), s.height_range_buffer.get(), 0, &range, sizeof range);
  // Only the height span changes in the CPU Globals copy, and then the whole block is uploaded
  // again.
  s.uniforms.spacing_h_exag_pad[1] = range.range;
  gpu::write_buffer(s.queue.get(), s.uniform_buffer.get(), 0, &s.uniforms, sizeof s.uniforms);
  // Write-time validation errors surface here, after the Scene already holds the new group.
  if (auto e = scope.finish()) return runtime("Height upload failed: " + e->message);
  return {};
}

}  // namespace mervane::scene
