// Planar reflections: renderer resources, the uniform record and the pass.
#include "scene/reflections.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/camera.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/finite.hpp"
#include "scene/cloud_shadows.hpp"
#include "scene/scene.hpp"
#include "shaders/assembly.hpp"

namespace mervane::scene {

namespace {

// The same format is used for the colour target, its 1 x 1 fallback and the reflection pipeline's
// target, so the attachment always matches the pipeline.
constexpr WGPUTextureFormat kReflectionFormat = WGPUTextureFormat_RGBA8Unorm;

// Copies 64 bytes, which assumes Mat4 stores 16 contiguous floats.
void set_identity(float (&m)[16]) {
  const Mat4 id = mat4_identity();
  std::memcpy(m, id.data(), 64);
}

// The terrain pipeline for the reflection targets: one rgba8unorm colour
// target, depth32float, one sample; no culling, since the mirror flips the
// winding.
gpu::Expected<gpu::RenderPipeline> reflection_pipeline(const Scene& s) {
  gpu::PipelineCache& cache = *s.cache;
  const terrain::TerrainPipeline& tp = s.terrain_pipeline;
  // Module, layout and pipeline are all requested from the cache by label and descriptor.
  auto module = cache.shader_module({"qz.Terrain.shader.full", shaders::assemble("terrain/raster.full.wgsl")});
  if (!module) return module.error();
  // Groups 0..5 are listed in the same order that render_planar_reflection_pass binds them.
  auto layout = cache.pipeline_layout(
      {"qz.Terrain.pipelineLayout",
       {tp.globals_layout.get(), tp.height_layout.get(), tp.lut_layout.get(), tp.tile_layout.get(),
        tp.cloud_shadows_layout.get(), tp.reflection_layout.get()}});
  if (!layout) return layout.error();
  // Vertex layout: two Float32x2 attributes at byte offsets 0 and 8, on locations 0 and 1,
  // matching the xy and uv pairs from build_terrain_mesh.
  return cache.render_pipeline({
      .label = "qz.Terrain.pipeline.reflection",
      .layout = layout->get(),
      .vertex_module = module->get(),
      .vertex_buffers = {{.stride = sizeof(terrain::TerrainVertex),
                          .attributes = {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}}}},
      .fragment_module = module->get(),
      .targets = {{.format = kReflectionFormat}},
      .front_face = WGPUFrontFace_CCW,
      .cull_mode = WGPUCullMode_None,
      .depth = gpu::DepthState{.format = kDepthFormat, .depth_write = true, .compare = WGPUCompareFunction_LessEqual},
  });
}

gpu::Expected<gpu::Texture> target(WGPUDevice d, const char* label, uint32_t side, WGPUTextureFormat format,
                                   WGPUTextureUsage usage) {
  // Reflection targets are square, side x side.
  return gpu::create_texture(d, {.label = label, .width = side, .height = side, .format = format, .usage = usage});
}

// The pass's own groups 0 and 5 and its pipeline, made on the Scene's
// current layouts.
gpu::Status build_pass_groups(const Scene& s, PlanarReflectionRenderer& r) {
  const WGPUDevice d = s.device.get();
  const WGPUBindGroupEntry g[] = {gpu::buffer_binding(0, r.pass_globals_buffer.get()),
                                  gpu::buffer_binding(1, s.height_range_buffer.get())};
  auto globals =
      gpu::create_bind_group(d, "qz.Terrain.bg.globals.reflection", s.terrain_pipeline.globals_layout.get(), g);
  if (!globals) return globals.error();
  auto color = gpu::create_view(r.pass_color_fallback.get(), "planar_reflection_pass_color");
  if (!color) return color.error();
  auto depth = gpu::create_view(r.pass_depth_fallback.get(), "planar_reflection_pass_depth");
  if (!depth) return depth.error();
  const WGPUBindGroupEntry e[] = {gpu::buffer_binding(0, r.pass_uniform_buffer.get()),
                                  gpu::view_binding(1, color->get()), gpu::sampler_binding(2, r.sampler.get()),
                                  gpu::view_binding(3, depth->get())};
  auto group = gpu::create_bind_group(d, "planar_reflection_pass_bind_group",
                                      s.terrain_pipeline.reflection_layout.get(), e);
  if (!group) return group.error();
  gpu::RenderPipeline pipeline;
  // Without the full terrain pipeline, pass_pipeline stays empty and render_planar_reflection_pass
  // records no pass.
  if (s.terrain_pipeline.full) {
    auto made = reflection_pipeline(s);
    if (!made) return made.error();
    pipeline = std::move(made).value();
  }
  // Members are assigned only after every step has succeeded, so an early error leaves r's
  // previous groups and pipeline in place.
  r.pass_globals_bind_group = std::move(globals).value();
  r.pass_bind_group = std::move(group).value();
  r.pass_pipeline = std::move(pipeline);
  return {};
}

}  // namespace

// Rows are {side, blur kernel size, max blur radius}. Any level above 3 reads the ultra row, so
// level 7 gives {4096, 9, 16}.
ReflectionQuality reflection_quality(uint32_t level) {
  static constexpr ReflectionQuality table[] = {{512, 3, 4.0f}, {512, 5, 8.0f}, {2048, 7, 12.0f}, {4096, 9, 16.0f}};
  return table[std::min(level, 3u)];
}

std::optional<uint32_t> parse_quality_level(const std::string& name) {
  static constexpr const char* names[] = {"low", "medium", "high", "ultra"};
  // Matching is exact and case-sensitive, so "High" gives nullopt.
  for (uint32_t i = 0; i < 4; ++i)
    if (name == names[i]) return i;
  return std::nullopt;
}

// Default plane: normal (0, 1, 0) with d = 0, i.e. the plane y = 0, centred at the origin, 100 x
// 100 in size, with identity matrices.
terrain::PlanarReflectionUniforms default_reflection_uniforms(uint32_t level) {
  const ReflectionQuality q = reflection_quality(level);
  terrain::PlanarReflectionUniforms u{};
  terrain::ReflectionPlane& p = u.reflection_plane;
  p.plane_equation[1] = 1.0f;
  set_identity(p.reflection_matrix);
  set_identity(p.reflection_view);
  set_identity(p.reflection_projection);
  p.plane_center[3] = 1.0f;
  p.plane_size[0] = p.plane_size[1] = 100.0f;
  // Mode 1 is the main pass's record; the reflection pass writes its own copy with mode 2.
  u.enable_reflections = 1;
  u.reflection_intensity = 0.8f;
  u.fresnel_power = 5.0f;
  u.blur_kernel_size = q.blur_kernel_size;
  u.max_blur_radius = q.max_blur_radius;
  u.reflection_resolution = float(q.side);
  u.distance_fade_start = 50.0f;
  u.distance_fade_end = 200.0f;
  u.camera_position[3] = 1.0f;
  return u;
}

// On any failure the error is returned and the partly built renderer is dropped. No bind groups
// are made and nothing is uploaded here.
gpu::Expected<std::shared_ptr<PlanarReflectionRenderer>> create_planar_reflections(const Scene& s, uint32_t level) {
  const WGPUDevice d = s.device.get();
  const ReflectionQuality q = reflection_quality(level);
  auto out = std::make_shared<PlanarReflectionRenderer>();
  PlanarReflectionRenderer& r = *out;
  r.quality = level;
  r.uniforms = default_reflection_uniforms(level);
  // Both record buffers have the size of PlanarReflectionUniforms. The main pass reads
  // uniform_buffer, and the reflection pass reads pass_uniform_buffer.
  for (auto [slot, label, size] :
       {std::tuple{&r.uniform_buffer, "planar_reflection_uniforms", sizeof(terrain::PlanarReflectionUniforms)},
        std::tuple{&r.pass_uniform_buffer, "planar_reflection_pass_uniforms",
                   sizeof(terrain::PlanarReflectionUniforms)},
        std::tuple{&r.pass_globals_buffer, "planar_reflection_globals", sizeof(terrain::Globals)}}) {
    auto made = gpu::create_buffer(d, label, size, gpu::kParamBlockUsage);
    if (!made) return made.error();
    *slot = std::move(made).value();
  }
  // Both targets are rendered into by the reflection pass and then sampled by the main pass.
  const auto usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment;
  auto color = target(d, "planar_reflection_texture", q.side, kReflectionFormat, usage);
  if (!color) return color.error();
  auto depth = target(d, "planar_reflection_depth", q.side, kDepthFormat, usage);
  if (!depth) return depth.error();
  r.color_texture = std::move(color).value();
  r.depth_texture = std::move(depth).value();
  // color_view and attachment_view are two views of the same colour texture: one bound in group 5,
  // the other used as the render attachment.
  for (auto [slot, texture, label] :
       {std::tuple{&r.color_view, r.color_texture.get(), "planar_reflection_texture"},
        std::tuple{&r.depth_view, r.depth_texture.get(), "planar_reflection_depth"},
        std::tuple{&r.attachment_view, r.color_texture.get(), "planar_reflection_attachment"}}) {
    auto v = gpu::create_view(texture, label);
    if (!v) return v.error();
    *slot = std::move(v).value();
  }
  const WGPUFilterMode linear = WGPUFilterMode_Linear;
  auto sampler = s.cache->sampler({.label = "planar_reflection_sampler", .mag_filter = linear, .min_filter = linear,
                                   .mipmap_filter = WGPUMipmapFilterMode_Linear});
  if (!sampler) return sampler.error();
  r.sampler = std::move(sampler).value();
  // The fallbacks are 1 x 1 and only ever sampled.
  auto fallback_color =
      target(d, "planar_reflection_pass_color", 1, kReflectionFormat, WGPUTextureUsage_TextureBinding);
  if (!fallback_color) return fallback_color.error();
  auto fallback_depth = target(d, "planar_reflection_pass_depth", 1, kDepthFormat, WGPUTextureUsage_TextureBinding);
  if (!fallback_depth) return fallback_depth.error();
  r.pass_color_fallback = std::move(fallback_color).value();
  r.pass_depth_fallback = std::move(fallback_depth).value();
  return out;
}

// The main group is built first, but r.bind_group is assigned only after build_pass_groups also
// succeeds. This keeps the main group and the pass groups on the same layouts, and an empty
// bind_group makes the render pass retry.
gpu::Status build_reflection_bind_group(const Scene& s, PlanarReflectionRenderer& r) {
  const WGPUBindGroupEntry e[] = {gpu::buffer_binding(0, r.uniform_buffer.get()),
                                  gpu::view_binding(1, r.color_view.get()), gpu::sampler_binding(2, r.sampler.get()),
                                  gpu::view_binding(3, r.depth_view.get())};
  auto group = gpu::create_bind_group(s.device.get(), "planar_reflection_bind_group",
                                      s.terrain_pipeline.reflection_layout.get(), e);
  if (!group) return group.error();
  if (auto ok = build_pass_groups(s, r); !ok) return ok.error();
  r.bind_group = std::move(group).value();
  return {};
}

void upload_reflection_uniforms(const Scene& s, const PlanarReflectionRenderer& r) {
  // Uploads the whole CPU record, including the current enable_reflections mode.
  gpu::write_buffer(s.queue.get(), r.uniform_buffer.get(), 0, &r.uniforms, sizeof r.uniforms);
}

// Takes over the plane, intensity, fresnel, fades, debug mode and camera position. Blur kernel,
// max blur radius, resolution and enable_reflections keep the values `to` already has, because
// they depend on quality.
void take_over_reflection_settings(terrain::PlanarReflectionUniforms& to,
                                   const terrain::PlanarReflectionUniforms& from) {
  to.reflection_plane = from.reflection_plane;
  to.reflection_intensity = clamp_or_low(from.reflection_intensity, 0.0f, 1.0f);
  // The fresnel power has a floor of 0.1.
  to.fresnel_power = std::max(from.fresnel_power, 0.1f);
  to.distance_fade_start = from.distance_fade_start;
  // Fade end is raised to at least fade start; start 80 with end 50 becomes end 80.
  to.distance_fade_end = std::max(from.distance_fade_end, from.distance_fade_start);
  to.debug_mode = from.debug_mode;
  std::memcpy(to.camera_position, from.camera_position, sizeof to.camera_position);
}

bool valid_reflection_normal(const std::array<float, 3>& n) {
  // Squares are summed in double so large finite components do not overflow: 1e20 squared is 1e40,
  // beyond float range but finite in double.
  const double len2 = double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2];
  return std::isfinite(len2) && len2 > 0.0;
}

// Precondition: the normal passes valid_reflection_normal, otherwise len is zero or not finite.
void set_reflection_plane_record(terrain::PlanarReflectionUniforms& u, const std::array<float, 3>& normal,
                                 const std::array<float, 3>& point, const std::array<float, 3>& size) {
  const double len = std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                               double(normal[2]) * normal[2]);
  const float n[3] = {float(normal[0] / len), float(normal[1] / len), float(normal[2] / len)};
  // Chosen so that n·x + d = 0 on the plane. Normal (0, 2, 0) through (0, 5, 0) gives n = (0, 1,
  // 0) and d = -5.
  const float d = -(n[0] * point[0] + n[1] * point[1] + n[2] * point[2]);
  terrain::ReflectionPlane& p = u.reflection_plane;
  p.plane_equation[0] = n[0];
  p.plane_equation[1] = n[1];
  p.plane_equation[2] = n[2];
  p.plane_equation[3] = d;
  // Column j holds row j of [I - 2 n n^T | -2 d n]; column 3 is (0, 0, 0, 1).
  for (int j = 0; j < 3; ++j) {
    // With n = (0, 1, 0) and d = -5, entry [5] is -1 and entry [7] is 10, so y' = -y + 10: a
    // mirror in y = 5.
    for (int k = 0; k < 3; ++k) p.reflection_matrix[j * 4 + k] = (j == k ? 1.0f : 0.0f) - 2.0f * n[j] * n[k];
    p.reflection_matrix[j * 4 + 3] = -2.0f * d * n[j];
  }
  p.reflection_matrix[12] = p.reflection_matrix[13] = p.reflection_matrix[14] = 0.0f;
  p.reflection_matrix[15] = 1.0f;
  // View and projection are placeholders; render_planar_reflection_pass overwrites both each
  // frame.
  set_identity(p.reflection_view);
  set_identity(p.reflection_projection);
  p.plane_center[0] = point[0];
  p.plane_center[1] = point[1];
  p.plane_center[2] = point[2];
  p.plane_center[3] = 1.0f;
  p.plane_size[0] = size[0];
  p.plane_size[1] = size[1];
  p.plane_size[2] = p.plane_size[3] = 0.0f;
}

MirroredCamera mirrored_camera(const Mat4& view, const float plane[4]) {
  // The eye is the translation of the inverse view, found in elements 12..14.
  const Mat4 inv = mat4_inverse(view);
  const std::array<float, 3> eye{inv[12], inv[13], inv[14]};
  // The view's z axis in world space is its third row; the camera looks down -z.
  const std::array<float, 3> look{eye[0] - at(view, 2, 0), eye[1] - at(view, 2, 1), eye[2] - at(view, 2, 2)};
  float n[3] = {plane[0], plane[1], plane[2]};
  const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (float& c : n) c /= len;
  // k is twice the signed distance of p from the plane. With plane (0, 1, 0, -5) and p = (0, 8,
  // 0), k = 6, which gives (0, 2, 0).
  const auto mirror = [&](const std::array<float, 3>& p) {
    const float k = 2.0f * (n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + plane[3]);
    return Vec3{p[0] - k * n[0], p[1] - k * n[1], p[2] - k * n[2]};
  };
  // Both the eye and the point it looks at are mirrored, and world up (0, 1, 0) is used. The
  // returned eye is the unmirrored camera position.
  return {camera::view_matrix_look_at_pole_safe(mirror(eye), mirror(look), {0.0f, 1.0f, 0.0f}), eye};
}

std::pair<float, bool> reflection_performance(uint32_t level, uint32_t blur_kernel_size) {
  static constexpr float base[] = {1.25f, 1.25f, 20.0f, 80.0f};
  // Cost is base[level] * kernel / 5, with the budget at 15 or less. Level 2 with kernel 7 gives
  // 28, over budget; level 0 with kernel 3 gives 0.75.
  const float cost = base[std::min(level, 3u)] * float(blur_kernel_size) / 5.0f;
  return {cost, cost <= 15.0f};
}

gpu::Status render_planar_reflection_pass(Scene& s, WGPUCommandEncoder encoder) {
  // A Scene without a reflection renderer records nothing and succeeds.
  if (!s.slots.reflections) return {};
  PlanarReflectionRenderer& r = *s.slots.reflections;
  if (!s.flags.reflections_enabled) {
    // Mode 0 in the main record makes the main pass ignore the reflection texture.
    r.uniforms.enable_reflections = 0;
    upload_reflection_uniforms(s, r);
    return {};
  }
  // Group 5 is built on first use while empty; a build failure returns before anything is uploaded
  // or recorded.
  if (!r.bind_group)
    if (auto ok = build_reflection_bind_group(s, r); !ok) return ok.error();
  // Without the full pipeline there is no pipeline to draw with, so the uniforms are not refreshed
  // either.
  if (!s.terrain_pipeline.full) return {};

  const MirroredCamera cam = mirrored_camera(s.view, r.uniforms.reflection_plane.plane_equation);
  terrain::ReflectionPlane& plane = r.uniforms.reflection_plane;
  std::memcpy(plane.reflection_view, cam.view.data(), 64);
  // The reflection uses the camera's projection unchanged; only the view is mirrored.
  std::memcpy(plane.reflection_projection, s.proj.data(), 64);
  r.uniforms.camera_position[0] = cam.eye[0];
  r.uniforms.camera_position[1] = cam.eye[1];
  r.uniforms.camera_position[2] = cam.eye[2];
  r.uniforms.camera_position[3] = 1.0f;
  r.uniforms.enable_reflections = 1;
  upload_reflection_uniforms(s, r);
  terrain::PlanarReflectionUniforms pass_record = r.uniforms;
  // Mode 2 goes only into the pass's own buffer; uniform_buffer keeps mode 1 for the main pass.
  pass_record.enable_reflections = 2;
  gpu::write_buffer(s.queue.get(), r.pass_uniform_buffer.get(), 0, &pass_record, sizeof pass_record);
  // Clamped Globals are built, and only the view is replaced with the mirrored one.
  terrain::Globals globals = build_globals(s, true);
  std::memcpy(globals.view, cam.view.data(), 64);
  gpu::write_buffer(s.queue.get(), r.pass_globals_buffer.get(), 0, &globals, sizeof globals);

  WGPURenderPassColorAttachment color{};
  color.view = r.attachment_view.get();
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = WGPULoadOp_Clear;
  color.storeOp = WGPUStoreOp_Store;
  // Colour is cleared to transparent black, so areas with no terrain contribute nothing.
  color.clearValue = {0, 0, 0, 0};
  WGPURenderPassDepthStencilAttachment depth{};
  depth.view = r.depth_view.get();
  depth.depthLoadOp = WGPULoadOp_Clear;
  depth.depthStoreOp = WGPUStoreOp_Store;
  depth.depthClearValue = 1.0f;
  WGPURenderPassDescriptor desc{};
  desc.label = {"planar_reflection_pass", WGPU_STRLEN};
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &color;
  desc.depthStencilAttachment = &depth;
  WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &desc);
  wgpuRenderPassEncoderSetPipeline(pass, r.pass_pipeline.get());
  // The mirrored terrain lies under the same cloud shadows as the terrain.
  const gpu::BindGroup& clouds = cloud_shadow_group(s);
  const WGPUBindGroup groups[] = {r.pass_globals_bind_group.get(), s.height_bind_group.get(), s.lut_bind_group.get(),
                                  s.tile_bind_group.get(), clouds.get(), r.pass_bind_group.get()};
  // Binding slots 0..5 follow the layout order used in reflection_pipeline.
  for (uint32_t i = 0; i < 6; ++i) wgpuRenderPassEncoderSetBindGroup(pass, i, groups[i], 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, s.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(pass, s.index_buffer.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
  // Draws the whole terrain mesh as one instance.
  wgpuRenderPassEncoderDrawIndexed(pass, s.index_count, 1, 0, 0, 0);
  wgpuRenderPassEncoderEnd(pass);
  // Releases this pass encoder handle after End.
  wgpuRenderPassEncoderRelease(pass);
  return {};
}

}  // namespace mervane::scene
