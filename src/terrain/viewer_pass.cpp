#include "terrain/viewer_pass.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/pass_draw.hpp"
#include "util/log.hpp"

namespace mervane::terrain {
namespace {

// pi / 180, turning the camera and sun angles into radians; fov_deg is handed to perspective
// unconverted.
constexpr float kDegToRad = 0.017453292f;
// Bounds for viewer_grid_size: a 1000 x 300 map gives 512, a 40 x 40 map gives 64 and a 200 x 100
// map gives 200.
constexpr uint32_t kMinGrid = 64;
constexpr uint32_t kMaxGrid = 512;

// Shading for the viewer: one layer, parallax off, full clamp ranges over the
// map's height range, linear height curve.
TerrainShadingUniforms viewer_shading(const ViewerTerrain& vt) {
  TerrainShadingUniforms u;
  u.triplanar_params = {1.0f, 4.0f, 1.0f, 0.0f};
  u.layer_heights = {1.0f, 1.0f, 1.0f, 1.0f};
  u.layer_roughness = {1.0f, 1.0f, 1.0f, 1.0f};
  u.layer_control = {1.0f, 1.0f, 0.0f, 0.0f};
  u.light_params = {vt.sun_intensity, vt.sun_intensity, vt.sun_intensity, 1.0f};
  u.clamp0 = {vt.height_min, vt.height_max, 0.0f, 1.0f};
  u.clamp1 = {0.0f, 1.0f, 0.0f, 1.0f};
  u.clamp2 = {0.0f, 1.0f, 0.0f, 1.0f};
  u.height_curve = {0.0f, 0.0f, 1.0f, 0.0f};
  return u;
}

// No overlay, debug mode 0, material albedo, gamma 2.2.
OverlayUniforms viewer_overlay() {
  OverlayUniforms u;
  u.params2 = {2.2f, 1.0f, 1.0f, 1.0f};
  u.params5 = {0.0f, 1.0f, 0.0f, 0.0f};
  return u;
}

// Uploads one plain value as a buffer of sizeof(T) bytes. It uses the param-block usage unless the
// caller passes another, as the shading block and the per-frame uniforms do with
// WGPUBufferUsage_Uniform.
template <class T>
gpu::Expected<gpu::Buffer> block_buffer(WGPUDevice device, const char* label, const T& value,
                                   WGPUBufferUsage usage = gpu::kParamBlockUsage) {
  return gpu::create_buffer_with_data(device, label, &value, sizeof(T), usage);
}

// A 1x1 texture (`layers` layers) of one RGBA8 texel and a view of `dimension`.
gpu::Status solid(WGPUDevice device, WGPUQueue queue, const char* label, uint32_t layers,
                  WGPUTextureViewDimension dimension, const uint8_t (&texel)[4], gpu::Texture& tex,
                  gpu::TextureView& view) {
  auto t = gpu::create_texture(device, {.label = label, .depth_or_layers = layers,
                                        .format = WGPUTextureFormat_RGBA8Unorm,
                                        .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!t) return t.error();
  // Each layer is written on its own, so the six-layer cube gets six uploads of the same texel;
  // the first failing write ends the call.
  for (uint32_t layer = 0; layer < layers; ++layer)
    if (auto ok = gpu::write_texture_2d(device, queue, t->get(), texel, 4, 4, 1, 1, layer); !ok) return ok.error();
  auto v = gpu::create_view(t->get(), label, {.dimension = dimension, .mip_count = 1, .layer_count = layers});
  if (!v) return v.error();
  // The outputs are assigned only after both the texture and its view were made, so a failure
  // leaves tex and view untouched.
  tex = std::move(t).value();
  view = std::move(v).value();
  return {};
}

Result<ViewerTerrain::Resources, std::string> make_resources(const TerrainRenderer& r, const ViewerTerrain& vt) {
  WGPUDevice device = r.device.get();
  WGPUQueue queue = r.queue.get();
  ViewerTerrain::Resources res;
  const uint8_t grey[4] = {128, 128, 128, 255}, white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
  // Each row binds a texel and the Resources members it fills by reference, so one loop creates
  // all four textures. The first failure returns its label joined to the GPU message.
  const struct {
    const char* label;
    uint32_t layers;
    WGPUTextureViewDimension dim;
    const uint8_t (&texel)[4];
    gpu::Texture& tex;
    gpu::TextureView& view;
  } textures[] = {
      {"terrain.viewer.material", 1, WGPUTextureViewDimension_2DArray, grey, res.material, res.material_view},
      {"terrain.viewer.colormap", 1, WGPUTextureViewDimension_2D, white, res.colormap, res.colormap_view},
      {"terrain.viewer.ibl_cube", 6, WGPUTextureViewDimension_Cube, black, res.ibl_cube, res.ibl_cube_view},
      {"terrain.viewer.brdf", 1, WGPUTextureViewDimension_2D, black, res.brdf, res.brdf_view},
  };
  for (const auto& t : textures)
    if (auto ok = solid(device, queue, t.label, t.layers, t.dim, t.texel, t.tex, t.view); !ok)
      return std::string(t.label) + ": " + ok.error().message;

  // Every buffer is created while this table is built, before any result is checked. The loop then
  // reports the first failure in table order and otherwise stores a clone of each made buffer into
  // res.
  const struct {
    const char* label;
    gpu::Expected<gpu::Buffer> made;
    gpu::Buffer& out;
  } buffers[] = {
      {"terrain.viewer.ibl_uniforms", block_buffer(device, "terrain.viewer.ibl_uniforms", IblUniforms{}),
       res.ibl_uniforms},
      // The shading block is a uniform in the terrain shader's layout.
      {"terrain.viewer.shading_uniforms",
       block_buffer(device, "terrain.viewer.shading_uniforms", viewer_shading(vt), WGPUBufferUsage_Uniform),
       res.shading_uniforms},
      {"terrain.viewer.overlay_uniforms", block_buffer(device, "terrain.viewer.overlay_uniforms", viewer_overlay()),
       res.overlay_uniforms},
      {"terrain.viewer.fog_uniforms", block_buffer(device, "terrain.viewer.fog_uniforms", FogUniforms{}),
       res.fog_uniforms},
      {"terrain.viewer.water_uniforms",
       block_buffer(device, "terrain.viewer.water_uniforms", initial_water_reflection_uniforms()), res.water_uniforms},
      {"terrain.viewer.material_layer_uniforms",
       block_buffer(device, "terrain.viewer.material_layer_uniforms", initial_material_layer_uniforms()),
       res.material_layer_uniforms},
  };
  for (const auto& b : buffers) {
    if (!b.made) return std::string(b.label) + ": " + b.made.error().message;
    b.out = b.made.value().clone();
  }
  return res;
}

// Logs why the pass was skipped and yields false, so each failure site can return it directly.
bool not_drawn(const gpu::Error& e) {
  log::warn("mervane::terrain::viewer", "terrain pass skipped: ", e.message);
  return false;
}

}  // namespace

TerrainUniforms viewer_uniforms(const ViewerTerrain& vt, uint32_t target_width, uint32_t target_height) {
  // The orbit centres on the mid height above the origin: heights 0 to 100 give the target (0, 50,
  // 0).
  const float c = (vt.height_min + vt.height_max) / 2.0f;
  const float r = vt.camera_radius;
  const float phi = vt.camera_phi_deg * kDegToRad, theta = vt.camera_theta_deg * kDegToRad;
  const Vec3 target{0.0f, c, 0.0f};
  // Theta is measured from the up axis. Theta 0 puts the eye straight above at height c + r; theta
  // 90 with phi 0 puts it at (r, c, 0).
  const Vec3 eye{r * std::sin(theta) * std::cos(phi), c + r * std::cos(theta), r * std::sin(theta) * std::sin(phi)};
  // A zero target height counts as 1, so the aspect ratio never divides by zero.
  const float aspect = float(target_width) / float(std::max(target_height, 1u));

  // The terrain shader takes the sun Z-up (x, row axis, up), as a frame draw
  // hands it the light section's direction, and turns it into its Y-up
  // shading frame; the viewer's sun (cos e sin a, sin e, cos e cos a) in that
  // frame is therefore handed over with its last two axes swapped.
  const float a = vt.sun_azimuth_deg * kDegToRad, e = vt.sun_elevation_deg * kDegToRad;
  Vec3 sun{std::cos(e) * std::sin(a), std::cos(e) * std::cos(a), std::sin(e)};
  // Dividing by its length makes the vector unit length. Default elevation 45 and azimuth 0 give
  // (0, 0.707, 0.707), already unit length.
  sun = camera::vdiv(sun, std::sqrt(camera::vdot(sun, sun)));

  TerrainUniforms u;
  // With theta 0 the eye lies on the up axis through the target, straight above it.
  u.view = camera::view_matrix_look_at_pole_safe(eye, target, {0.0f, 1.0f, 0.0f});
  // The near plane is 1 and the far plane ten times the orbit radius: radius 200 gives 1 to 2000.
  u.proj = camera::perspective(vt.fov_deg, aspect, 1.0f, 10.0f * r, camera::ClipSpace::Wgpu);
  u.sun_exposure = {sun.x, sun.y, sun.z, 1.0f};
  // The first component is the longer map side over 256, so a 1024 x 512 map gives 4. The second
  // is the height range.
  u.spacing_h_exag = {float(std::max(vt.width, vt.height)) / 256.0f, vt.height_max - vt.height_min, 1.0f, 0.0f};
  // Mesh mode: the terrain shader places the grid with view and proj (screen
  // mode would cover the whole target whatever the camera).
  u.camera_mode_params = {1.0f, float(viewer_grid_size(vt)), 0.0f, 0.0f};
  return u;
}

uint32_t viewer_grid_size(const ViewerTerrain& vt) {
  return std::clamp(std::max(vt.width, vt.height), kMinGrid, kMaxGrid);
}

Result<void, std::string> set_viewer_terrain(TerrainRenderer& r, ViewerTerrain vt) {
  // Both checks run before make_resources and nothing is stored until the end, so a refused or
  // failed call leaves r's current viewer terrain in place.
  if (!vt.height_view) return std::string("viewer terrain: height map view is missing");
  if (vt.width == 0 || vt.height == 0)
    return "viewer terrain: height map size must be positive, got " + std::to_string(vt.width) + "x" +
           std::to_string(vt.height);
  auto res = make_resources(r, vt);
  if (!res) return res.error();
  // The shading block bakes in height_min, height_max and sun_intensity at this point, so changing
  // those later reaches the shader only through another call.
  vt.resources = std::move(res).value();
  r.viewer_terrain = std::move(vt);
  return {};
}

bool render_terrain_viewer_frame(TerrainRenderer& r, WGPUCommandEncoder encoder, WGPUTextureView target,
                                 uint32_t target_width, uint32_t target_height) {
  if (!r.viewer_terrain) return false;
  const ViewerTerrain& vt = *r.viewer_terrain;
  const ViewerTerrain::Resources& res = vt.resources;
  WGPUDevice device = r.device.get();

  // A failed creation records nothing: the pass reports that nothing was drawn.
  auto uniforms = block_buffer(device, "terrain.viewer.uniforms", viewer_uniforms(vt, target_width, target_height),
                          WGPUBufferUsage_Uniform);
  if (!uniforms) return not_drawn(uniforms.error());

  // The lock is held until return, so it covers bind group creation, pipeline creation and
  // recording; here the light buffer's lock is only ever taken inside it.
  std::lock_guard pipeline_lock(r.pipeline_mutex);
  // Binding numbers follow the terrain bind group layout. The renderer's fallback views fill the
  // water mask, AO, detail normal, height AO and sun visibility slots. detail_normal_sampler
  // serves bindings 4, 7 and 15, and ao_debug_sampler serves 2 and 13.
  const WGPUBindGroupEntry group0[] = {
      gpu::buffer_binding(0, uniforms->get()),
      gpu::view_binding(1, vt.height_view.get()),
      gpu::sampler_binding(2, r.ao_debug_sampler.get()),
      gpu::view_binding(3, res.material_view.get()),
      gpu::sampler_binding(4, r.detail_normal_sampler.get()),
      gpu::buffer_binding(5, res.shading_uniforms.get()),
      gpu::view_binding(6, res.colormap_view.get()),
      gpu::sampler_binding(7, r.detail_normal_sampler.get()),
      gpu::buffer_binding(8, res.overlay_uniforms.get()),
      gpu::view_binding(9, r.height_curve_lut_view.get()),
      gpu::sampler_binding(10, r.height_curve_lut_sampler.get()),
      gpu::view_binding(11, r.water_mask_fallback_view.get()),
      gpu::view_binding(12, r.ao_debug_fallback_view.get()),
      gpu::sampler_binding(13, r.ao_debug_sampler.get()),
      gpu::view_binding(14, r.detail_normal_fallback_view.get()),
      gpu::sampler_binding(15, r.detail_normal_sampler.get()),
      gpu::view_binding(16, r.height_ao_fallback_view.get()),
      gpu::sampler_binding(17, r.height_ao_sampler.get()),
      gpu::view_binding(18, r.sun_vis_fallback_view.get()),
      gpu::sampler_binding(19, r.sun_vis_sampler.get())};
  // The same black cube view fills bindings 0 and 1.
  const WGPUBindGroupEntry ibl[] = {
      gpu::view_binding(0, res.ibl_cube_view.get()), gpu::view_binding(1, res.ibl_cube_view.get()),
      gpu::sampler_binding(2, r.detail_normal_sampler.get()), gpu::view_binding(3, res.brdf_view.get()),
      gpu::buffer_binding(4, res.ibl_uniforms.get())};
  const WGPUBindGroupEntry fog[] = {gpu::buffer_binding(0, res.fog_uniforms.get())};
  const WGPUBindGroupEntry water[] = {gpu::buffer_binding(0, res.water_uniforms.get()),
                                      gpu::view_binding(1, r.water_reflection_fallback_view.get()),
                                      gpu::sampler_binding(2, r.water_reflection_sampler.get())};
  const WGPUBindGroupEntry layers[] = {gpu::buffer_binding(0, res.material_layer_uniforms.get())};
  // The order of these specs fixes made[0] to made[4], which the groups array below places in pass
  // slots 0, 2, 4, 5 and 6.
  const struct {
    const char* label;
    WGPUBindGroupLayout layout;
    std::span<const WGPUBindGroupEntry> entries;
  } specs[] = {
      {"terrain.viewer.bind_group", r.bind_group_layout.get(), group0},
      {"terrain.viewer.ibl_bind_group", r.ibl_bind_group_layout.get(), ibl},
      {"terrain.viewer.fog_bind_group", r.fog_bind_group_layout.get(), fog},
      {"terrain.viewer.water_reflection_bind_group", r.water_reflection_bind_group_layout.get(), water},
      {"terrain.viewer.material_layer_bind_group", r.material_layer_bind_group_layout.get(), layers},
  };
  gpu::BindGroup made[std::size(specs)];
  for (size_t i = 0; i < std::size(specs); ++i) {
    auto g = gpu::create_bind_group(device, specs[i].label, specs[i].layout, specs[i].entries);
    if (!g) return not_drawn(g.error());
    made[i] = std::move(g).value();
  }

  // The clear colour is a sky blue scaled by the sun intensity, capped at 1. Intensity 0.5 clears
  // to (0.25, 0.35, 0.45); any intensity of 1 or more gives the full (0.5, 0.7, 0.9).
  const double k = std::min(vt.sun_intensity, 1.0f);
  WGPURenderPassColorAttachment color{};
  color.view = target;
  // The colour target is a 2D view, which needs the undefined depth slice; the pass has no depth
  // attachment.
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = WGPULoadOp_Clear;
  color.storeOp = WGPUStoreOp_Store;
  color.clearValue = {0.5 * k, 0.7 * k, 0.9 * k, 1.0};
  WGPURenderPassDescriptor desc{};
  desc.label = gpu::sv("terrain.viewer.render_pass");
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &color;

  // The terrain pipeline for the mesh camera (made once, then cached).
  auto pipeline = create_terrain_pbr_pom_pipeline(r, r.color_format, 1, false, TerrainPass::Main,
                                                  ShaderSwitches{.camera_mode = 1});
  if (!pipeline) return not_drawn(pipeline.error());
  // This lock stays held while the pass is recorded, because slot 1 binds the light buffer's bind
  // group.
  std::lock_guard light_lock(r.light_buffer->mutex);
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->get());
  // Pass slots 0 to 6 are: the main group, lights, IBL, the renderer's no-op shadow group, fog,
  // water reflection and material layers.
  const WGPUBindGroup groups[] = {made[0].get(), r.light_buffer->buffer.bind_group.get(), made[1].get(),
                                  r.noop_shadow.bind_group.get(), made[2].get(), made[3].get(), made[4].get()};
  for (uint32_t i = 0; i < std::size(groups); ++i)
    wgpuRenderPassEncoderSetBindGroup(pass.get(), i, groups[i], 0, nullptr);
  // The counts come from mesh_draw for the same grid side written into camera_mode_params, so the
  // draw and the shader agree on the grid.
  const TerrainDraw shape = mesh_draw(viewer_grid_size(vt));
  wgpuRenderPassEncoderDraw(pass.get(), shape.vertices, shape.instances, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
  return true;
}

}  // namespace mervane::terrain
