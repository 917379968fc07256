/*
 * Renders the planar water reflection into a half-size colour target that the renderer keeps. Each
 * call first resizes the colour and depth targets if the frame size changed. When reflection is
 * enabled, it draws the terrain through a view mirrored about the water plane. It then writes the
 * main pass's reflection uniforms and builds the bind group that samples the target. The whole
 * call holds water_reflection_mutex, and pipeline creation also holds pipeline_mutex, so
 * concurrent frames cannot swap targets or pipelines mid-recording.
 */
#include "terrain/renderer/water_reflection.hpp"

#include <algorithm>
#include <vector>

#include "camera/matrix.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/names.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/render_pass.hpp"
#include "gpu/resources.hpp"
#include "terrain/renderer/frame_uniforms.hpp"
#include "terrain/renderer/pass_draw.hpp"
#include "terrain/renderer/renderer.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

namespace mervane::terrain {
namespace {

// Log target shared by this file's messages.
constexpr const char* kTarget = "terrain.water_reflection";

// Returns early when the size is unchanged. Otherwise it creates all four new objects before
// replacing any renderer field. If any creation fails, the old targets and the stored size remain
// consistent, and the message is returned.
Result<void, std::string> resize_targets(TerrainRenderer& r, std::array<uint32_t, 2> size, uint32_t width,
                                         uint32_t height) {
  if (size[0] == r.water_reflection_size[0] && size[1] == r.water_reflection_size[1]) return {};
  log::info(kTarget, "P4: Recreating reflection textures: ", r.water_reflection_size[0], "x",
            r.water_reflection_size[1], " -> ", size[0], "x", size[1], " (half of ", width, "x", height, ")");
  WGPUDevice device = r.device.get();
  // Needs both binding and attachment usage: the reflection pass renders into it and the main pass
  // samples it.
  auto tex = gpu::create_texture(device, {.label = "terrain.water_reflection.texture", .width = size[0],
                                          .height = size[1], .format = r.color_format,
                                          .usage = WGPUTextureUsage_TextureBinding |
                                                   WGPUTextureUsage_RenderAttachment});
  if (!tex) return tex.error().message;
  auto view = gpu::create_view(tex->get(), "terrain.water_reflection.texture");
  if (!view) return view.error().message;
  // The depth target is used only by the mesh-mode pre-pass and equal-depth pass, so it is an
  // attachment only.
  auto depth = gpu::create_texture(device, {.label = "terrain.water_reflection.depth", .width = size[0],
                                            .height = size[1], .format = WGPUTextureFormat_Depth32Float,
                                            .usage = WGPUTextureUsage_RenderAttachment});
  if (!depth) return depth.error().message;
  auto depth_view = gpu::create_view(depth->get(), "terrain.water_reflection.depth");
  if (!depth_view) return depth_view.error().message;
  r.water_reflection_texture = std::move(tex).value();
  r.water_reflection_view = std::move(view).value();
  r.water_reflection_depth_texture = std::move(depth).value();
  r.water_reflection_depth_view = std::move(depth_view).value();
  // The size is stored last, so the next call compares against targets that were actually created.
  r.water_reflection_size[0] = size[0];
  r.water_reflection_size[1] = size[1];
  return {};
}

// Builds the pipelines, a uniform buffer holding the mirrored camera, and the group-0 and group-5
// bind groups for this pass. It then records an optional depth pre-pass and the shading draw into
// the reflection targets.
Result<void, std::string> record_pass(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                      const TerrainRenderParams& params, const TerrainUniforms& mirrored,
                                      const ShaderSwitches& switches, const MainPassGroups& groups) {
  WGPUDevice device = r.device.get();
  // The mesh camera's nearest surface wins. A depth pre-pass (compare less)
  // that drops the clipped fragments records the nearest depth; the shading
  // pass then shades only equal depths, without a discard, so the driver
  // tests depth before shading.
  const bool mesh = is_mesh_mode(params.camera_mode);
  gpu::RenderPipeline pipeline, prepass_pipeline;
  {
    // Held only while pipelines are created; it is released before any buffer or pass work.
    std::lock_guard lock(r.pipeline_mutex);
    if (mesh) {
      auto clip = create_terrain_pbr_pom_pipeline(r, r.color_format, 1, false, TerrainPass::ClipPrepass, switches);
      if (!clip) return clip.error().message;
      prepass_pipeline = std::move(clip).value();
    }
    // Mesh mode shades only fragments whose depth equals the pre-pass result. Screen mode uses the
    // dedicated reflection pipeline with no depth attachment.
    const TerrainPass shading = mesh ? TerrainPass::DepthEqual : TerrainPass::WaterReflection;
    auto made = create_terrain_pbr_pom_pipeline(r, r.color_format, 1, false, shading, switches);
    if (!made) return made.error().message;
    pipeline = std::move(made).value();
  }
  auto uniforms = gpu::create_buffer_with_data(device, "terrain.reflection.uniform_buffer", &mirrored,
                                               sizeof(mirrored), WGPUBufferUsage_Uniform);
  if (!uniforms) return uniforms.error().message;
  // Copies the main pass's group-0 entries and replaces only binding 0. Textures and samplers stay
  // shared, and only the camera uniforms differ.
  std::vector<WGPUBindGroupEntry> entries(groups.group0.begin(), groups.group0.end());
  for (WGPUBindGroupEntry& e : entries)
    if (e.binding == 0) e = gpu::buffer_binding(0, uniforms->get());
  auto group0 = gpu::create_bind_group(device, "terrain.reflection.bind_group", r.bind_group_layout.get(), entries);
  if (!group0) return group0.error().message;

  // Group 5 for the reflection pass itself. The plane (0, 0, 1, −h) evaluates to z − h. Binding 1
  // is the fallback view, because the reflection texture is this pass's render target and cannot
  // also be sampled in the same pass.
  WaterReflectionUniforms pass_u;
  pass_u.reflection_view_proj = mat4_identity();
  pass_u.water_plane = {0.0f, 0.0f, 1.0f, -params.reflection.water_plane_height};
  pass_u.camera_world_pos = {0.0f, 0.0f, 0.0f, 1.0f};
  pass_u.enable_flags = {0.0f, 1.0f, 0.0f, 0.0f};  // no reflection sampling, clip below the plane
  auto water_buf = gpu::create_buffer_with_data(device, "terrain.reflection_pass.water_uniform_buffer", &pass_u,
                                                sizeof(pass_u), gpu::kParamBlockUsage);
  if (!water_buf) return water_buf.error().message;
  const WGPUBindGroupEntry water_entries[] = {gpu::buffer_binding(0, water_buf->get()),
                                              gpu::view_binding(1, r.water_reflection_fallback_view.get()),
                                              gpu::sampler_binding(2, r.water_reflection_sampler.get())};
  auto water_group = gpu::create_bind_group(device, "terrain.reflection_pass.water_bind_group",
                                            r.water_reflection_bind_group_layout.get(), water_entries);
  if (!water_group) return water_group.error().message;

  // Locked until the function returns, so the light bind group cannot change while it is recorded.
  std::lock_guard light_lock(r.light_buffer->mutex);
  const TerrainGroups bound{group0->get(), r.light_buffer->buffer.bind_group.get(), groups.ibl, groups.shadow,
                            groups.fog,     water_group->get(),                      groups.material_layers};
  const TerrainDraw shape = mesh ? mesh_draw(kMeshGrid) : kScreenDraw;
  // Stays zero-initialised in screen mode. In that case no depth attachment is passed to
  // begin_color_pass.
  WGPURenderPassDepthStencilAttachment depth{};
  if (mesh)
    depth = record_depth_prepass(encoder, r.water_reflection_depth_view.get(), prepass_pipeline.get(), bound,
                                 shape, "terrain.reflection_depth_prepass");
  gpu::RenderPassEncoder pass = gpu::begin_color_pass(encoder, r.water_reflection_view.get(), "terrain.reflection_pass",
                                                      WGPUColor{0.1, 0.1, 0.15, 1.0}, mesh ? &depth : nullptr);
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline.get());
  set_terrain_groups(pass.get(), bound);
  // The draw shape matches the one the pre-pass used, so equal-depth testing sees the same
  // fragments.
  wgpuRenderPassEncoderDraw(pass.get(), shape.vertices, shape.instances, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
  return {};
}

}  // namespace

// Halves each side with a minimum of 1: 1920×1080 gives 960×540, and 1×1 gives 1×1 instead of 0×0.
std::array<uint32_t, 2> water_reflection_size(uint32_t width, uint32_t height) {
  return {std::max<uint32_t>(width / 2, 1), std::max<uint32_t>(height / 2, 1)};
}

// Negates z and adds 2h. With h = 5, a point at z = 2 maps to z = 8, the same distance above the
// plane as it was below.
Mat4 water_mirror(float h) {
  Mat4 m = mat4_identity();
  at(m, 2, 2) = -1.0f;
  at(m, 2, 3) = 2.0f * h;
  return m;
}

Result<gpu::BindGroup, std::string> render_water_reflection(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                                            const TerrainRenderParams& params, uint32_t width,
                                                            uint32_t height, const ShaderSwitches& switches,
                                                            const MainPassGroups& groups) {
  // Covers both the target resize and the group creation, since both read and replace the shared
  // targets.
  std::lock_guard lock(r.water_reflection_mutex);
  const auto size = water_reflection_size(width, height);
  if (auto ok = resize_targets(r, size, width, height); !ok) return ok.error();

  const ReflectionSection& s = params.reflection;
  const float h = s.water_plane_height;
  // These defaults go to the shader when reflection is disabled: enable_flags.x = 0 and an
  // identity matrix.
  WaterReflectionUniforms main_u;
  main_u.reflection_view_proj = mat4_identity();
  main_u.water_plane = {0.0f, 1.0f, 0.0f, 0.0f};
  main_u.reflection_params = {0.8f, 5.0f, 0.02f, 0.3f};
  main_u.camera_world_pos = {0.0f, 0.0f, 0.0f, 1.0f};
  main_u.enable_flags = {0.0f, 0.0f, 0.5f, 0.0f};
  if (s.enabled) {
    const TerrainUniforms frame = terrain_uniforms(params);
    TerrainUniforms mirrored = frame;
    // The mirror is the right-hand factor, so it acts on world points before the camera view does.
    mirrored.view = camera::mat4_mul(frame.view, water_mirror(h));
    if (auto ok = record_pass(r, encoder, params, mirrored, switches, groups); !ok) return ok.error();
    log::info(kTarget, "P4: Rendered reflection pass at ", width / 2, "x", height / 2,
              " (plane_height=", fmt::fixed(h, 2), ")");
    const auto eye = orbit_eye(params);
    // The main pass uses this matrix to project points into the reflection texture, and it matches
    // the mirrored view the pass was drawn with.
    main_u.reflection_view_proj = camera::mat4_mul(frame.proj, mirrored.view);
    main_u.water_plane = {0.0f, 0.0f, 1.0f, -h};
    // Non-finite settings become 0 before they reach the shader.
    main_u.reflection_params = {finite_or_zero(s.intensity), finite_or_zero(s.fresnel_power),
                                 finite_or_zero(s.wave_strength), finite_or_zero(s.shore_atten_width)};
    main_u.camera_world_pos = {eye[0], eye[1], eye[2], 1.0f};
    main_u.enable_flags = {1.0f, 0.0f, 0.5f, 0.0f};
  }
  // Written on every call, so a disabled frame overwrites the values left by an earlier enabled
  // one.
  gpu::write_buffer(r.queue.get(), r.water_reflection_uniform_buffer.get(), 0, &main_u, sizeof(main_u));
  // Binds the real reflection view even when disabled; resize_targets has already created it, and
  // the flag tells the shader not to use it.
  const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, r.water_reflection_uniform_buffer.get()),
                                        gpu::view_binding(1, r.water_reflection_view.get()),
                                        gpu::sampler_binding(2, r.water_reflection_sampler.get())};
  auto group = gpu::create_bind_group(r.device.get(), "terrain.water_reflection.bind_group",
                                      r.water_reflection_bind_group_layout.get(), entries);
  if (!group) return group.error().message;
  return std::move(group).value();
}

}  // namespace mervane::terrain
