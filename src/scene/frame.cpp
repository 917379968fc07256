// Scene targets, the frame recorders, the read-back and the sample-count change.
#include <algorithm>
#include <cmath>

#include "camera/matrix.hpp"
#include "core/file_extension.hpp"
#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/format_caps.hpp"
#include "gpu/resources.hpp"
#include "scene/cloud_shadows.hpp"
#include "scene/clouds.hpp"
#include "scene/dof.hpp"
#include "scene/ground_plane.hpp"
#include "scene/native_text.hpp"
#include "scene/overlays.hpp"
#include "scene/point_spot_lights.hpp"
#include "scene/reflections.hpp"
#include "scene/scene.hpp"
#include "scene/soft_light_radius.hpp"
#include "scene/ssao.hpp"
#include "scene/text_mesh_renderer.hpp"
#include "scene/texture_target.hpp"
#include "scene/water_surface.hpp"

namespace mervane::scene {

namespace {

// Makes one texture and its view at the Scene's current width and height. The caller chooses the
// sample count, so single-sample targets, multisampled targets and depth all go through this one
// path.
gpu::Status add_texture(const Scene& s, const char* label, WGPUTextureFormat format, WGPUTextureUsage usage,
                        uint32_t samples, gpu::Texture& texture, gpu::TextureView& view) {
  return make_texture_and_view(s.device.get(), {.label = label, .width = s.width, .height = s.height,
                                               .format = format, .usage = usage, .sample_count = samples},
                               texture, view);
}

// Each attachment clears on load. The resolve view is null when the pass is not multisampled, and
// depthSlice has to stay undefined for 2D views.
WGPURenderPassColorAttachment color_attachment(WGPUTextureView view, WGPUTextureView resolve, WGPUColor clear,
                                               WGPUStoreOp store) {
  WGPURenderPassColorAttachment a{};
  a.view = view;
  a.resolveTarget = resolve;
  a.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  a.loadOp = WGPULoadOp_Clear;
  a.storeOp = store;
  a.clearValue = clear;
  return a;
}

// Render_rgba's clear-only shortcut for large frames lit only by the soft light radius.
bool fast_clear(const Scene& s) {
  const Flags& f = s.flags;
  // Example: at 1920x1080 with only the soft light radius among the listed effects turned on, this
  // returns true; at 1920x1079, or with any other listed effect on, it returns false. The ground
  // plane, water and terrain flags do not enter into the choice.
  return s.width >= 1920 && s.height >= 1080 && f.soft_light_radius_enabled && !f.point_spot_lights_enabled &&
         !f.ibl_enabled && !f.clouds_enabled && !f.cloud_shadows_enabled && !f.reflections_enabled &&
         !f.ssao_enabled && !f.ssgi_enabled && !f.ssr_enabled && !f.bloom_enabled && !f.dof_enabled;
}

void draw_terrain(const Scene& s, WGPURenderPassEncoder pass) {
  wgpuRenderPassEncoderSetPipeline(pass, s.terrain_pipeline.pipeline.get());
  const WGPUBindGroup groups[] = {s.globals_bind_group.get(), s.height_bind_group.get(), s.lut_bind_group.get(),
                                  s.tile_bind_group.get()};
  // Groups 0 to 3 are bound for both terrain pipelines; group 4 (cloud shadows) and group 5
  // (reflection) are bound only when the full pipeline is active.
  for (uint32_t i = 0; i < 4; ++i) wgpuRenderPassEncoderSetBindGroup(pass, i, groups[i], 0, nullptr);
  if (s.terrain_pipeline.full) {
    wgpuRenderPassEncoderSetBindGroup(pass, 4, cloud_shadow_group(s).get(), 0, nullptr);
    const PlanarReflectionRenderer* r = s.slots.reflections.get();
    // When there is no reflection renderer, or it has no bind group yet, the Scene's fallback
    // group is used, so group 5 is not left empty.
    const WGPUBindGroup reflection = r && r->bind_group ? r->bind_group.get() : s.reflection_fallback_bind_group.get();
    wgpuRenderPassEncoderSetBindGroup(pass, 5, reflection, 0, nullptr);
  }
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, s.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  // Terrain indices are 32-bit, while the ground plane quad uses 16-bit indices.
  wgpuRenderPassEncoderSetIndexBuffer(pass, s.index_buffer.get(), WGPUIndexFormat_Uint32, 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderDrawIndexed(pass, s.index_count, 1, 0, 0, 0);
}

// The feature draws that precede the terrain: ground plane, then water.
void draw_environment(Scene& s, WGPURenderPassEncoder pass) {
  // Projection times view. Each feature copies this matrix into its own uniform struct and writes
  // it before drawing, so its buffer holds this frame's camera when the draw runs.
  const Mat4 view_proj = camera::mat4_mul(s.proj, s.view);
  if (s.flags.ground_plane_enabled && s.slots.ground_plane) {
    GroundPlaneRenderer& g = *s.slots.ground_plane;
    std::copy(view_proj.begin(), view_proj.end(), g.uniforms.view_proj);
    g.write_uniforms(s.queue.get());
    g.render(pass);
  }
  if (s.flags.water_surface_enabled && s.slots.water_surface) {
    WaterSurfaceRenderer& w = *s.slots.water_surface;
    std::copy(view_proj.begin(), view_proj.end(), w.uniforms.view_proj);
    w.write_uniforms(s.queue.get());
    w.render(pass);
  }
}

// The realtime clouds pass over the resolved scene colour.
std::optional<std::string> record_clouds(Scene& s, WGPUCommandEncoder encoder) {
  // A disabled flag or a missing renderer is not an error; the function then returns no message
  // and records nothing.
  if (!s.flags.clouds_enabled || !s.slots.clouds) return std::nullopt;
  CloudRenderer& c = *s.slots.clouds;
  // Resources are made lazily on first use, and a failure here becomes the step's message.
  if (auto ok = c.ensure_resources(s.device.get(), s.queue.get()); !ok) return "Cloud rendering failed: " + ok.error();
  // The camera position is the translation column (elements 12 to 14) of the inverse view matrix.
  const Mat4 inv_view = mat4_inverse(s.view);
  const Mat4 view_proj = camera::mat4_mul(s.proj, s.view);
  std::copy(view_proj.begin(), view_proj.end(), c.uniforms.view_proj);
  for (int i = 0; i < 3; ++i) c.uniforms.camera_pos[i] = inv_view[12 + i];
  // Exposure goes into w and is clamped to at least 0.1; for example, an exposure of 0.0 becomes
  // 0.1.
  const float sky[4] = {0.58f, 0.72f, 0.92f, std::max(s.exposure, 0.1f)};
  std::copy(std::begin(sky), std::end(sky), c.uniforms.sky_params);
  const auto& d = s.sun_direction;
  // Normalises the sun direction. A zero vector makes inv infinite, which fails the isfinite
  // check, so the direction is written as (0, 0, 0) instead of NaN.
  const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const bool ok = std::isfinite(inv) && inv > 0.0f;
  for (int i = 0; i < 3; ++i) c.uniforms.sun_direction[i] = ok ? d[i] * inv : 0.0f;
  // The w slot carries the cloud density, not a direction component.
  c.uniforms.sun_direction[3] = c.density;
  c.write_uniforms(s.queue.get());
  // The clouds are drawn into the resolved single-sample colour view, after the main pass.
  c.record(encoder, s.targets.color_view.get());
  return std::nullopt;
}

}  // namespace

// Colour and normal are always single-sampled, because they are the resolve targets and the
// read-back source. The multisampled colour, the multisampled normal and the depth texture exist
// only for two or more samples, so a one-sample Scene has no depth attachment. The first failure
// returns, and any textures already made are released along with t.
gpu::Expected<Targets> make_targets(const Scene& s, uint32_t sample_count) {
  Targets t;
  const auto attach = WGPUTextureUsage_RenderAttachment;
  if (auto ok = add_texture(s, "scene-color", kColorFormat,
                            attach | WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding |
                                WGPUTextureUsage_CopySrc,
                            1, t.color_texture, t.color_view);
      !ok)
    return ok.error();
  if (auto ok = add_texture(s, "scene-normal", kNormalFormat, attach | WGPUTextureUsage_TextureBinding, 1,
                            t.normal_texture, t.normal_view);
      !ok)
    return ok.error();
  if (sample_count >= 2) {
    if (auto ok = add_texture(s, "scene-msaa-color", kColorFormat, attach, sample_count, t.msaa_color_texture,
                              t.msaa_color_view);
        !ok)
      return ok.error();
    if (auto ok = add_texture(s, "scene-msaa-normal", kNormalFormat, attach, sample_count, t.msaa_normal_texture,
                              t.msaa_normal_view);
        !ok)
      return ok.error();
    if (auto ok = add_texture(s, "scene-depth", kDepthFormat, attach, sample_count, t.depth_texture, t.depth_view);
        !ok)
      return ok.error();
  }
  return t;
}

gpu::Expected<SsaoTargets> make_ssao_targets(const Scene& s) {
  // The AO size is the frame size: two R32Float textures, one raw and one blurred, both usable as
  // storage and as samplers.
  SsaoTargets t{.ao_width = s.width, .ao_height = s.height};
  const auto usage = WGPUTextureUsage_StorageBinding | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc;
  if (auto ok = add_texture(s, "scene-ssao", WGPUTextureFormat_R32Float, usage, 1, t.ao_texture, t.ao_view); !ok)
    return ok.error();
  if (auto ok = add_texture(s, "scene-ssao-blur", WGPUTextureFormat_R32Float, usage, 1, t.blur_texture,
                            t.blur_view);
      !ok)
    return ok.error();
  return t;
}

Result<std::vector<uint8_t>, std::string> read_back_scene(Scene& s, const char* staging_label,
                                                          const char* encoder_label) {
  auto bytes = read_texture_tight(s.device.get(), s.queue.get(), s.targets.color_texture.get(), s.width, s.height,
                                  kColorFormat, staging_label, encoder_label);
  // A read-back error is flattened into a string chain here, so render_frame only adds its own
  // prefix.
  if (!bytes) return bytes.error().chain();
  return std::move(bytes).value();
}

// Records one frame inside a GPU error scope: cloud shadows, reflections, the main pass, then
// overlays, SSAO, clouds and depth of field. It then submits, reads the colour target back and
// applies the CPU post effects. Only the PNG recorder draws 3D text, overlays and clouds; only the
// RGBA recorder can take the fast clear path.
Result<std::vector<uint8_t>, std::string> render_frame(Scene& s, Recorder recorder) {
  const bool png = recorder == Recorder::Png;
  WGPUDevice d = s.device.get();
  gpu::ErrorScope scope(d);
  // fail and step_fail both finish the scope and report a GPU error caught there in place of the
  // given message. fail adds the scene prefix to the message; step_fail passes it through
  // unchanged.
  auto fail = [&](const std::string& m) -> std::string {
    if (auto e = scope.finish()) return "Scene rendering failed: " + e->message;
    return "Scene rendering failed: " + m;
  };
  // A feature step's own message goes out as it is.
  auto step_fail = [&](const std::string& m) -> std::string {
    if (auto e = scope.finish()) return "Scene rendering failed: " + e->message;
    return m;
  };
  // The encoder label tells PNG frames and RGBA frames apart.
  auto encoder = gpu::create_command_encoder(d, png ? "scene-encoder" : "scene-encoder-rgba");
  if (!encoder) return fail(encoder.error().message);
  // Fast clear is checked only for the RGBA recorder. On that path the reflection, every main-pass
  // draw, SSAO and depth of field are skipped, and the pass just clears.
  const bool clear_only = !png && fast_clear(s);
  // Cloud shadows first: the reflection pass draws the mirrored terrain
  // under this frame's shadow pattern.
  if (auto ok = generate_cloud_shadows(s, encoder->get()); !ok)
    return step_fail("Cloud shadow generation failed: " + ok.error().message);
  if (!clear_only)
    if (auto ok = render_planar_reflection_pass(s, encoder->get()); !ok)
      return step_fail("Reflection rendering failed: " + ok.error().message);
  const Targets& t = s.targets;
  const bool msaa = s.sample_count >= 2;
  // With MSAA the pass draws into the multisampled views and resolves into the single-sample
  // colour and normal targets; without it, the pass draws straight into them. In fast clear the
  // normal target's contents are discarded, because nothing drawn fills it.
  const WGPURenderPassColorAttachment colors[2] = {
      color_attachment(msaa ? t.msaa_color_view.get() : t.color_view.get(), msaa ? t.color_view.get() : nullptr,
                       {0.02, 0.02, 0.03, 1.0}, WGPUStoreOp_Store),
      color_attachment(msaa ? t.msaa_normal_view.get() : t.normal_view.get(), msaa ? t.normal_view.get() : nullptr,
                       {0, 0, 0, 0}, clear_only ? WGPUStoreOp_Discard : WGPUStoreOp_Store)};
  WGPURenderPassDepthStencilAttachment depth{};
  depth.view = t.depth_view.get();
  depth.depthLoadOp = WGPULoadOp_Clear;
  // Depth is not kept after the pass; the overlays read the depth resolved into the normal target
  // instead.
  depth.depthStoreOp = WGPUStoreOp_Discard;
  depth.depthClearValue = 1.0f;
  WGPURenderPassDescriptor desc{};
  const char* label = clear_only ? "scene-rp-fast-clear" : png ? "scene-rp" : "scene-rp-rgba";
  desc.label = {label, WGPU_STRLEN};
  desc.colorAttachmentCount = 2;
  desc.colorAttachments = colors;
  // With one sample there is no depth view, so the pass runs without a depth attachment.
  desc.depthStencilAttachment = t.depth_view ? &depth : nullptr;
  WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder->get(), &desc);
  // Draw order in the pass: ground plane and water, then soft light radius, point and spot lights,
  // terrain and finally the 3D text.
  if (!clear_only) draw_environment(s, pass);
  if (!clear_only && s.flags.soft_light_radius_enabled && s.slots.soft_light_radius)
    s.slots.soft_light_radius->render(s.queue.get(), pass);
  if (!clear_only && s.flags.point_spot_lights_enabled && s.slots.point_spot_lights)
    s.slots.point_spot_lights->render(s.queue.get(), pass, s.view, s.proj);
  if (!clear_only && s.flags.terrain_enabled) draw_terrain(s, pass);
  // text3d stays a successful Status unless text meshes are recorded and fail. The check waits
  // until the pass has ended and been released, so the encoder is never left with an open pass.
  gpu::Status text3d;
  if (png && s.flags.text3d_enabled && s.slots.text3d) text3d = record_text_meshes(s, pass);
  wgpuRenderPassEncoderEnd(pass);
  wgpuRenderPassEncoderRelease(pass);
  if (!text3d) return fail(text3d.error().message);
  // The overlays drape by the depth the main pass resolved into "scene-normal".
  if (png)
    if (auto ok = record_scene_overlays(s, encoder->get()); !ok) return fail(ok.error().message);
  if (!clear_only && s.flags.ssao_enabled && s.slots.ssao)
    if (auto ok = record_scene_ssao(s, encoder->get()); !ok) return step_fail(ok.error().message);
  // The clouds run after SSAO and before depth of field, so the depth-of-field pass sees them.
  if (png)
    if (auto e = record_clouds(s, encoder->get())) return step_fail(*e);
  if (!clear_only)
    if (auto ok = render_dof_pass(s, encoder->get()); !ok)
      return step_fail("Depth-of-field rendering failed: " + ok.error());
  // The encoder is moved into submit and is not usable after this line.
  if (auto ok = gpu::submit(d, s.queue.get(), std::move(encoder).value()); !ok) return fail(ok.error().message);
  auto bytes = read_back_scene(s, png ? "scene-readback" : "scene-readback-rgba",
                               png ? "copy-encoder" : "copy-encoder-rgba");
  // The scope is finished only after the read-back, so errors from the submission and the copy are
  // caught too; a GPU error takes precedence over a read-back failure.
  if (auto e = scope.finish()) return "Scene rendering failed: " + e->message;
  if (!bytes) return "Scene rendering failed: " + bytes.error();
  // The CPU effects (SSGI, SSR, bloom) change the read-back bytes in place, using the Scene's
  // current flags and settings.
  apply_cpu_post_effects(cpu_post_effects(s), s.width, s.height, *bytes);
  return std::move(bytes).value();
}

CpuPostEffects cpu_post_effects(const Scene& s) {
  return {.ssgi_enabled = s.flags.ssgi_enabled, .ssr_enabled = s.flags.ssr_enabled,
          .bloom_enabled = s.flags.bloom_enabled, .ssgi = s.ssgi_settings, .ssr = s.ssr_settings,
          .bloom = s.bloom_settings};
}

std::optional<std::string> check_png_path(const std::string& path) {
  // has_extension alone is not enough: the last four characters must also equal ".png", compared
  // case-insensitively, so "a.PNG" passes and the three-character "png" fails the length check.
  if (!has_extension(path, "png") || path.size() < 4 ||
      !std::equal(path.end() - 4, path.end(), ".png", [](char a, char b) { return std::tolower(a) == b; }))
    return "Unsupported image format for '" + path + "': only .png is written";
  return std::nullopt;
}

std::vector<uint32_t> supported_sample_counts(const Scene& s) {
  std::vector<uint32_t> out;
  const gpu::FormatCaps caps[] = {gpu::format_caps(s.adapter.get(), kColorFormat),
                                  gpu::format_caps(s.adapter.get(), kNormalFormat),
                                  gpu::format_caps(s.adapter.get(), kDepthFormat)};
  // One sample is always listed. Two, four and eight are listed only when the colour, normal and
  // depth formats all support that count; for example, if depth supports 4 but normal only 2, the
  // result is [1, 2].
  for (uint32_t n : {1u, 2u, 4u, 8u})
    if (n == 1 || std::all_of(std::begin(caps), std::end(caps), [&](const auto& c) { return c.supports_samples(n); }))
      out.push_back(n);
  return out;
}

Result<uint32_t, std::string> set_msaa_samples(Scene& s, uint32_t samples) {
  auto list = [](const std::vector<uint32_t>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + std::to_string(v[i]);
    return out + "]";
  };
  // Counts other than 1, 2, 4 and 8 are rejected before the adapter is asked. A count equal to the
  // current one returns at once, with nothing rebuilt.
  if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
    return "Unsupported MSAA sample count: " + std::to_string(samples) + " (allowed: [1, 2, 4, 8])";
  if (samples == s.sample_count) return samples;
  const std::vector<uint32_t> supported = supported_sample_counts(s);
  if (std::find(supported.begin(), supported.end(), samples) == supported.end())
    return "Sample count " + std::to_string(samples) + " not supported by current device (supported: " +
           list(supported) + ")";

  // Everything is built beside the current objects; the Scene changes only
  // once all of it exists.
  WGPUDevice d = s.device.get();
  gpu::ErrorScope scope(d);
  auto fail = [&](const std::string& m) -> std::string {
    if (auto e = scope.finish()) return "Scene rendering failed: " + e->message;
    return m;
  };
  // Each new object is held in a local until the commit below; any early return drops them and
  // leaves the Scene as it was.
  auto targets = make_targets(s, samples);
  if (!targets) return fail(targets.error().message);
  auto ssao = make_ssao_targets(s);
  if (!ssao) return fail(ssao.error().message);
  auto pipeline = build_terrain_pipeline(*s.cache, s.adapter.get(), main_pass_variant(samples), s.float32_filterable);
  if (!pipeline) return fail(pipeline.error().message);
  // Feature pipelines are rebuilt only for features that exist, and stay aside until the commit.
  std::optional<gpu::RenderPipeline> ground_pipeline, water_pipeline;
  if (s.slots.ground_plane) {
    auto made = s.slots.ground_plane->build_pipeline(*s.cache, main_pass_variant(samples));
    if (!made) return fail(made.error().message);
    ground_pipeline = std::move(made).value();
  }
  if (s.slots.water_surface) {
    auto made = s.slots.water_surface->build_pipeline(*s.cache, main_pass_variant(samples));
    if (!made) return fail(made.error().message);
    water_pipeline = std::move(made).value();
  }
  // The overlay renderer is rebuilt against the new normal view, since the old one is bound to the
  // normal texture about to be replaced.
  std::shared_ptr<OverlayRenderer> overlay;  // bound to the new "scene-normal"
  if (s.slots.overlay) {
    auto made = build_scene_overlay(s, targets->normal_view.get(), s.slots.overlay.get());
    if (!made) return fail(made.error().message);
    overlay = std::move(made).value();
  }
  std::shared_ptr<TextMeshRenderer> text3d;
  if (s.slots.text3d) {
    auto made = build_scene_text_meshes(s, samples);
    if (!made) return fail(made.error().message);
    text3d = std::move(made).value();
  }
  // The new pipeline has to be in s.terrain_pipeline before make_terrain_groups, which builds the
  // groups against it. On failure the old pipeline goes back first.
  terrain::TerrainPipeline old_pipeline = std::move(s.terrain_pipeline);
  s.terrain_pipeline = std::move(pipeline).value();
  if (auto ok = make_terrain_groups(s); !ok) {
    s.terrain_pipeline = std::move(old_pipeline);
    return fail(ok.error().message);
  }
  // The reflection group on the new group-5 layout; DOF's targets replaced
  // only once the new ones exist.
  gpu::Status features = {};
  // The reflection group is built only if the terrain groups succeeded, and depth of field only if
  // the reflection group did; the first failure stops the chain.
  if (s.slots.reflections) features = build_reflection_bind_group(s, *s.slots.reflections);
  if (features && s.slots.dof) features = resize_dof_renderer(s, *s.slots.dof);
  if (!features) {
    s.terrain_pipeline = std::move(old_pipeline);
    (void)make_terrain_groups(s);
    return fail(features.error().message);
  }
  // A GPU error raised anywhere during the build also rolls back the terrain pipeline and its
  // groups.
  if (auto e = scope.finish()) {
    s.terrain_pipeline = std::move(old_pipeline);
    (void)make_terrain_groups(s);
    return "Scene rendering failed: " + e->message;
  }
  // The commit happens only after every build and the scope check have passed. Targets, SSAO
  // targets and renderers are replaced, then the sample count, then the memory peak.
  s.targets = std::move(targets).value();
  s.ssao_targets = std::move(ssao).value();
  // SSAO settings are written again once the SSAO targets have been replaced.
  if (s.slots.ssao) write_ssao_settings(s);
  if (overlay) s.slots.overlay = std::move(overlay);
  if (text3d) s.slots.text3d = std::move(text3d);
  if (ground_pipeline) s.slots.ground_plane->pipeline = std::move(*ground_pipeline);
  if (water_pipeline) s.slots.water_surface->pipeline = std::move(*water_pipeline);
  s.sample_count = samples;
  note_memory_peak(s);
  return samples;
}

uint64_t scene_memory_bytes(const Scene& s) {
  const uint64_t w = s.width, h = s.height, n = s.sample_count, g = s.grid;
  // An estimate in bytes: 4 per pixel for colour plus 8 for normal. For example, 1920x1080 comes
  // to 12 * 2,073,600 = 24,883,200 bytes before the other terms.
  uint64_t bytes = 4 * w * h + 8 * w * h;
  // Depth exists only when multisampled: 4 bytes per sample.
  if (s.targets.depth_texture) bytes += 4 * w * h * n;
  // With MSAA, per-sample copies of colour and normal are added; four samples add 12 * 4 * w * h.
  if (n >= 2) bytes += 4 * w * h * n + 8 * w * h * n;
  // Two AO textures at 4 bytes per texel.
  bytes += 2 * 4 * uint64_t(s.ssao_targets.ao_width) * s.ssao_targets.ao_height;
  // The terrain grid: 16 bytes per vertex over g*g vertices, plus 24 bytes (six 32-bit indices,
  // two triangles) for each of the (g-1)*(g-1) cells.
  bytes += 16 * g * g + 24 * (g - 1) * (g - 1);
  for (const TextMeshInstance& m : s.text3d_meshes) bytes += text_mesh_bytes(m);
  return bytes;
}

// Keeps the largest estimate seen so far; the sample-count change calls it after its commit.
void note_memory_peak(Scene& s) { s.memory_peak_bytes = std::max(s.memory_peak_bytes, scene_memory_bytes(s)); }

SceneStats scene_stats(const Scene& s) {
  const uint64_t bytes = scene_memory_bytes(s);
  // Converts to MiB by dividing by 1048576. The reported peak is never below the current estimate,
  // even if note_memory_peak has not run since the last change.
  SceneStats out{.gpu_memory_mb = double(bytes) * (1.0 / 1048576.0),
                 .gpu_memory_peak_mb = double(std::max(bytes, s.memory_peak_bytes)) * (1.0 / 1048576.0)};
  const Flags& f = s.flags;
  const std::pair<const char*, bool> passes[] = {
      {"terrain", f.terrain_enabled},
      {"ssao", f.ssao_enabled},
      {"reflections", f.reflections_enabled},
      {"dof", f.dof_enabled},
      {"cloud_shadows", f.cloud_shadows_enabled},
      {"clouds", f.clouds_enabled},
      {"ground_plane", f.ground_plane_enabled},
      {"water_surface", f.water_surface_enabled},
      {"soft_light_radius", f.soft_light_radius_enabled},
      {"point_spot_lights", f.point_spot_lights_enabled},
      {"ltc_area_lights", f.ltc_area_lights_enabled},
      {"ibl", f.ibl_enabled},
      {"dual_source_oit", f.dual_source_oit_enabled},
      {"overlay", f.overlay_enabled},
      {"text_overlay", f.text_overlay_enabled},
      {"text3d", f.text3d_enabled},
  };
  // Names come out in the table's fixed order, not in the order the passes run.
  for (const auto& [name, on] : passes)
    if (on) out.passes_enabled.push_back(name);
  return out;
}

}  // namespace mervane::scene
