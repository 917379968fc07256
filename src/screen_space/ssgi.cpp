/*
 * Builds and records screen-space global illumination. Each frame, a trace pass writes hits, and a
 * shade pass turns them into radiance using the previous frame's scene colour and an environment
 * cube. A temporal pass or a copy then fills filtered, which also feeds history, and an edge-aware
 * upsample and a composite run at full size. Finally the material is copied into one of two
 * ping-ponged scene-history textures. The working textures follow half_res, while the full-size
 * set always matches the G-buffer. scene_history_valid and scene_history_index carry the
 * previous-frame state and are reset by resize and reset_ssgi_history.
 */
#include "screen_space/ssgi.hpp"

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"

namespace mervane::screen_space {
namespace {

constexpr WGPUBufferUsage kUniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
constexpr WGPUTextureFormat kRgba16 = WGPUTextureFormat_RGBA16Float;
constexpr WGPUTextureUsage kSrc = WGPUTextureUsage_CopySrc;
constexpr WGPUTextureUsage kDst = WGPUTextureUsage_CopyDst;
constexpr WGPUTextureUsage kSampled = WGPUTextureUsage_TextureBinding;
constexpr WGPUTextureUsage kStorage = WGPUTextureUsage_StorageBinding;

// The four working-size textures of `r`, made at w x h into `out`.
struct WorkingTextures {
  SsgiTexture hit, radiance, history, filtered;
};

// history is written only by copies, so it has CopyDst without storage. filtered is written by the
// temporal pass or a copy and is itself copied into history. radiance needs CopySrc for the copy
// into filtered when the temporal stage is off.
Result<WorkingTextures> create_working(WGPUDevice device, uint32_t w, uint32_t h) {
  WorkingTextures t;
  const ScreenTextureSpec specs[] = {{&t.hit, "ssgi_hit", kRgba16, kSrc | kSampled | kStorage},
                                     {&t.radiance, "ssgi_texture", kRgba16, kSrc | kSampled | kStorage},
                                     {&t.history, "ssgi_history", kRgba16, kSrc | kDst | kSampled},
                                     {&t.filtered, "ssgi_filtered", kRgba16, kSrc | kDst | kSampled | kStorage}};
  if (auto made = create_screen_textures(device, w, h, specs); !made) return std::move(made).error();
  return t;
}

// The full-size textures.
struct FullTextures {
  SsgiTexture upscaled, composited;
  std::array<SsgiTexture, 2> scene_history;
};

// Size and material format both come from g.
Result<FullTextures> create_full(WGPUDevice device, const GBufferConfig& g) {
  FullTextures t;
  const ScreenTextureSpec specs[] = {
      {&t.upscaled, "ssgi_upscaled", kRgba16, kDst | kSampled | kStorage},
      {&t.composited, "ssgi_composited", WGPUTextureFormat_RGBA8Unorm, kSampled | kStorage},
      {&t.scene_history[0], "ssgi_scene_history_a", g.material_format, kSrc | kDst | kSampled},
      {&t.scene_history[1], "ssgi_scene_history_b", g.material_format, kSrc | kDst | kSampled}};
  if (auto made = create_screen_textures(device, g.width, g.height, specs); !made) return std::move(made).error();
  return t;
}

// Replaces all four working textures at once. Callers build the new set first, so a failure never
// leaves a mixed set.
void install(SsgiRenderer& r, WorkingTextures t) {
  r.hit = std::move(t.hit);
  r.radiance = std::move(t.radiance);
  r.history = std::move(t.history);
  r.filtered = std::move(t.filtered);
}

// The five stages are built by create_compute_stages, with ssgi_shader_source supplying each
// module from the pass name. Shade bindings 0 and 2 are filterable because samplers 1 and 3
// filter. Binding 2 is a cube view for the environment. The settings block binds as a param block,
// while camera and composite bind as uniforms.
VoidResult create_pipelines(SsgiRenderer& r, gpu::PipelineCache& cache) {
  constexpr auto kFilterable = WGPUTextureSampleType_Float;
  constexpr auto kFiltering = WGPUSamplerBindingType_Filtering;
  gpu::LayoutEntry cube = texture_entry(2, kFilterable);
  cube.view_dimension = WGPUTextureViewDimension_Cube;
  const ComputeStage stages[] = {
      {&r.trace_layout, &r.trace_pipeline,
       {"ssgi_trace_bgl",
        {texture_entry(0), texture_entry(1), texture_entry(2), storage_entry(3, kRgba16), param_block_entry(4),
         uniform_entry(5)}},
       "trace", "p5.ssgi.trace", "ssgi_trace_pipeline.layout", "ssgi_trace_pipeline", "cs_trace"},
      {&r.shade_layout, &r.shade_pipeline,
       {"ssgi_shade_bgl",
        {texture_entry(0, kFilterable), sampler_entry(1, kFiltering), cube, sampler_entry(3, kFiltering),
         texture_entry(4), storage_entry(5, kRgba16), param_block_entry(6), uniform_entry(7), texture_entry(8),
         texture_entry(9)}},
       "shade", "p5.ssgi.shade", "ssgi_shade_pipeline.layout", "ssgi_shade_pipeline", "cs_shade"},
      {&r.temporal_layout, &r.temporal_pipeline,
       {"ssgi_temporal_bind_group_layout",
        {texture_entry(0), texture_entry(1), storage_entry(2, kRgba16), param_block_entry(3), texture_entry(4),
         texture_entry(5)}},
       "temporal", "p5.ssgi.temporal", "ssgi_temporal_pipeline.layout", "ssgi_temporal_pipeline",
       "cs_resolve_temporal"},
      {&r.upsample_layout, &r.upsample_pipeline,
       {"ssgi_upsample_bind_group_layout",
        {texture_entry(0, kFilterable), storage_entry(1, kRgba16), sampler_entry(2, kFiltering), texture_entry(3),
         texture_entry(4), param_block_entry(5)}},
       "upsample", "p5.ssgi.upsample", "ssgi_upsample_pipeline.layout", "ssgi_upsample_pipeline",
       "cs_edge_aware_upsample"},
      {&r.composite_layout, &r.composite_pipeline,
       {"ssgi_composite_bind_group_layout",
        {texture_entry(0), storage_entry(1, WGPUTextureFormat_RGBA8Unorm), texture_entry(2, kFilterable),
         uniform_entry(3)}},
       "composite", "p5.ssgi.composite", "ssgi_composite_pipeline.layout", "ssgi_composite_pipeline",
       "cs_ssgi_composite"},
  };
  return create_compute_stages(cache, stages, ssgi_shader_source);
}

// All three buffers are created before any is stored. The settings buffer starts without contents.
// composite starts at {1, 0, 0, 0}, the same values reset_ssgi_composite writes back.
VoidResult create_buffers(SsgiRenderer& r, WGPUDevice device) {
  // Its values steer the passes' branches and the trace's loop bound.
  auto settings = gpu::create_buffer(device, "ssgi_settings", sizeof(SsgiSettings), gpu::kParamBlockUsage);
  if (!settings) return device_error(settings.error());
  auto camera = gpu::create_buffer(device, "ssgi_camera", sizeof(CameraParams), kUniform);
  if (!camera) return device_error(camera.error());
  const float composite[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  auto composite_buffer =
      gpu::create_buffer_with_data(device, "ssgi.composite.uniform", composite, sizeof(composite), kUniform);
  if (!composite_buffer) return device_error(composite_buffer.error());
  r.settings_buffer = std::move(settings).value();
  r.camera_buffer = std::move(camera).value();
  r.composite_buffer = std::move(composite_buffer).value();
  return {};
}

}  // namespace

std::string ssgi_shader_source(std::string_view pass) { return effect_shader_source("ssgi", pass); }

// Integer halving is clamped to at least 1: 1919 x 1080 gives 959 x 540, and 1 x 1 stays 1 x 1.
std::array<uint32_t, 2> ssgi_working_size(uint32_t width, uint32_t height, bool half) {
  if (!half) return {width, height};
  return {std::max(width / 2, 1u), std::max(height / 2, 1u)};
}

// The working textures start at the full G-buffer size; only recreate_ssgi_textures or a resize
// follow half_res. settings_buffer is not written here. It first gets the block from
// upload_ssgi_settings, recreate_ssgi_textures or resize_ssgi_renderer.
Result<std::unique_ptr<SsgiRenderer>> create_ssgi_renderer(gpu::PipelineCache& cache, const GBufferConfig& g) {
  WGPUDevice device = cache.device().get();
  auto r = std::make_unique<SsgiRenderer>();
  r->full_width = g.width;
  r->full_height = g.height;
  if (VoidResult made = create_buffers(*r, device); !made) return std::move(made).error();
  if (VoidResult made = create_pipelines(*r, cache); !made) return std::move(made).error();
  auto working = create_working(device, g.width, g.height);
  if (!working) return std::move(working).error();
  install(*r, std::move(working).value());
  auto full = create_full(device, g);
  if (!full) return std::move(full).error();
  r->upscaled = std::move(full->upscaled);
  r->composited = std::move(full->composited);
  r->scene_history = std::move(full->scene_history);
  auto cube = create_placeholder_cube(device, "ssgi_env_cube", "ssgi_env_cube_view");
  if (!cube) return std::move(cube).error();
  r->env_cube = std::move(cube).value();
  // A key with only a label, so every other sampler field keeps its default.
  auto env_sampler = cache.sampler({.label = ""});
  if (!env_sampler) return device_error(env_sampler.error());
  r->env_sampler = std::move(env_sampler).value();
  auto linear = cache.sampler(linear_sampler_key("ssgi.linear.sampler"));
  if (!linear) return device_error(linear.error());
  r->linear_sampler = std::move(linear).value();
  r->settings.inv_resolution[0] = 1.0f / static_cast<float>(g.width);
  r->settings.inv_resolution[1] = 1.0f / static_cast<float>(g.height);
  return r;
}

// use_half_res and frame_index always follow r.half_res and r.frame_counter, overriding whatever
// the caller left in those fields.
void upload_ssgi_settings(SsgiRenderer& r, WGPUQueue queue) {
  r.settings.use_half_res = r.half_res ? 1 : 0;
  r.settings.frame_index = r.frame_counter;
  gpu::write_buffer(queue, r.settings_buffer.get(), 0, &r.settings, sizeof(SsgiSettings));
}

// inv_resolution stays tied to the full size even in half mode. For example, 1920 x 1080 at half
// gives 960 x 540 textures but inv_resolution = (1/1920, 1/1080). The new textures are built
// before half_res changes, so a failure leaves both as they were. Replacing history drops the
// accumulated temporal result.
VoidResult recreate_ssgi_textures(SsgiRenderer& r, WGPUDevice device, WGPUQueue queue, bool half) {
  const auto [w, h] = ssgi_working_size(r.full_width, r.full_height, half);
  auto working = create_working(device, w, h);
  if (!working) return std::move(working).error();
  r.half_res = half;
  install(r, std::move(working).value());
  r.settings.inv_resolution[0] = 1.0f / static_cast<float>(r.full_width);
  r.settings.inv_resolution[1] = 1.0f / static_cast<float>(r.full_height);
  r.settings.use_half_res = half ? 1 : 0;
  gpu::write_buffer(queue, r.settings_buffer.get(), 0, &r.settings, sizeof(SsgiSettings));
  return {};
}

// The flags are cleared even if the recreation fails. The next execution then shades from the
// current material, and writes slot 0.
VoidResult reset_ssgi_history(SsgiRenderer& r, WGPUDevice device, WGPUQueue queue) {
  r.scene_history_valid = false;
  r.scene_history_index = 0;
  return recreate_ssgi_textures(r, device, queue, r.half_res);
}

// Both texture sets are created before any field changes, so a failure leaves r intact. The
// working size keeps the current half_res, and the scene history is invalidated because its old
// size no longer matches.
VoidResult resize_ssgi_renderer(SsgiRenderer& r, WGPUDevice device, WGPUQueue queue, uint32_t width,
                                uint32_t height) {
  GBufferConfig g;
  g.width = width;
  g.height = height;
  auto full = create_full(device, g);
  if (!full) return std::move(full).error();
  const auto [w, h] = ssgi_working_size(width, height, r.half_res);
  auto working = create_working(device, w, h);
  if (!working) return std::move(working).error();
  r.full_width = width;
  r.full_height = height;
  r.upscaled = std::move(full->upscaled);
  r.composited = std::move(full->composited);
  r.scene_history = std::move(full->scene_history);
  install(r, std::move(working).value());
  r.scene_history_valid = false;
  r.scene_history_index = 0;
  r.settings.inv_resolution[0] = 1.0f / static_cast<float>(width);
  r.settings.inv_resolution[1] = 1.0f / static_cast<float>(height);
  gpu::write_buffer(queue, r.settings_buffer.get(), 0, &r.settings, sizeof(SsgiSettings));
  return {};
}

VoidResult execute_ssgi(SsgiRenderer& r, WGPUDevice device, WGPUCommandEncoder encoder, const GBuffer& g,
                        WGPUTextureView pyramid_view) {
  const auto fail = [](const gpu::Error& e) { return RenderError::render(e.message); };
  // Trace, shade and temporal dispatch over the working size (gx, gy); upsample and composite
  // dispatch over the full size (fx, fy).
  const auto [w, h] = ssgi_working_size(r.full_width, r.full_height, r.half_res);
  const uint32_t gx = groups_of_8(w), gy = groups_of_8(h);
  const uint32_t fx = groups_of_8(r.full_width), fy = groups_of_8(r.full_height);
  const WGPUTextureView depth = g.depth_view.get(), normal = g.normal_view.get(), material = g.material_view.get();

  const Clock::time_point t0 = Clock::now();
  const WGPUBindGroupEntry trace_entries[] = {
      gpu::view_binding(0, depth),        gpu::view_binding(1, normal),
      gpu::view_binding(2, pyramid_view), gpu::view_binding(3, r.hit.view.get()),
      gpu::buffer_binding(4, r.settings_buffer.get()), gpu::buffer_binding(5, r.camera_buffer.get())};
  auto trace = gpu::create_bind_group(device, "p5.ssgi.trace.bg", r.trace_layout.get(), trace_entries);
  if (!trace) return fail(trace.error());
  record_compute_pass(encoder, "p5.ssgi.trace", r.trace_pipeline.get(), trace->get(), gx, gy);
  const Clock::time_point t1 = Clock::now();

  // Previous-frame colour is the slot written last frame. When there is none, the current material
  // stands in, so the first frame shades from itself.
  const WGPUTextureView previous =
      r.scene_history_valid ? r.scene_history[r.scene_history_index].view.get() : material;
  const WGPUBindGroupEntry shade_entries[] = {
      gpu::view_binding(0, previous),
      gpu::sampler_binding(1, r.linear_sampler.get()),
      gpu::view_binding(2, r.env_cube.view.get()),
      gpu::sampler_binding(3, r.env_sampler.get()),
      gpu::view_binding(4, r.hit.view.get()),
      gpu::view_binding(5, r.radiance.view.get()),
      gpu::buffer_binding(6, r.settings_buffer.get()),
      gpu::buffer_binding(7, r.camera_buffer.get()),
      gpu::view_binding(8, normal),
      gpu::view_binding(9, material)};
  auto shade = gpu::create_bind_group(device, "p5.ssgi.shade.bg", r.shade_layout.get(), shade_entries);
  if (!shade) return fail(shade.error());
  record_compute_pass(encoder, "p5.ssgi.shade", r.shade_pipeline.get(), shade->get(), gx, gy);
  const Clock::time_point t2 = Clock::now();

  // The temporal pass reads radiance and history and writes filtered. When it is off, radiance is
  // copied into filtered at the working size instead.
  if (r.settings.temporal_enabled != 0) {
    const WGPUBindGroupEntry entries[] = {
        gpu::view_binding(0, r.radiance.view.get()), gpu::view_binding(1, r.history.view.get()),
        gpu::view_binding(2, r.filtered.view.get()), gpu::buffer_binding(3, r.settings_buffer.get()),
        gpu::view_binding(4, depth),                 gpu::view_binding(5, normal)};
    auto group = gpu::create_bind_group(device, "p5.ssgi.temporal.bg", r.temporal_layout.get(), entries);
    if (!group) return fail(group.error());
    record_compute_pass(encoder, "p5.ssgi.temporal", r.temporal_pipeline.get(), group->get(), gx, gy);
  } else {
    record_texture_copy(encoder, r.radiance.texture.get(), r.filtered.texture.get(), w, h);
  }
  const Clock::time_point t3 = Clock::now();
  // Runs after either branch so that the next frame's temporal pass sees this frame's filtered
  // result.
  record_texture_copy(encoder, r.filtered.texture.get(), r.history.texture.get(), w, h);

  const WGPUBindGroupEntry upsample_entries[] = {
      gpu::view_binding(0, r.filtered.view.get()), gpu::view_binding(1, r.upscaled.view.get()),
      gpu::sampler_binding(2, r.linear_sampler.get()), gpu::view_binding(3, depth),
      gpu::view_binding(4, normal), gpu::buffer_binding(5, r.settings_buffer.get())};
  auto upsample = gpu::create_bind_group(device, "p5.ssgi.upsample.bg", r.upsample_layout.get(), upsample_entries);
  if (!upsample) return fail(upsample.error());
  // t4 is taken here, so the upsample timing excludes the history copy and this bind group's
  // creation.
  const Clock::time_point t4 = Clock::now();
  record_compute_pass(encoder, "p5.ssgi.upsample", r.upsample_pipeline.get(), upsample->get(), fx, fy);
  const Clock::time_point t5 = Clock::now();

  // The upsample is recorded in both modes, but its output is used only at half resolution. At
  // full resolution filtered is already full size.
  const WGPUBindGroupEntry composite_entries[] = {
      gpu::view_binding(0, material), gpu::view_binding(1, r.composited.view.get()),
      gpu::view_binding(2, r.half_res ? r.upscaled.view.get() : r.filtered.view.get()),
      gpu::buffer_binding(3, r.composite_buffer.get())};
  auto composite =
      gpu::create_bind_group(device, "p5.ssgi.composite.bg", r.composite_layout.get(), composite_entries);
  if (!composite) return fail(composite.error());
  record_compute_pass(encoder, "p5.ssgi.composite", r.composite_pipeline.get(), composite->get(), fx, fy);

  // Ping-pong across frames. When the history is invalid, the current index (0 after a reset) is
  // written. After that, writes alternate 0 → 1 → 0, so the slot shade read this frame is never
  // the one overwritten.
  const uint32_t slot = r.scene_history_valid ? 1 - r.scene_history_index : r.scene_history_index;
  record_texture_copy(encoder, g.material.get(), r.scene_history[slot].texture.get(), r.full_width,
                      r.full_height);
  r.scene_history_index = slot;
  r.scene_history_valid = true;

  // Stored in order: trace, shade, temporal, upsample.
  r.timings = {elapsed_ms(t0, t1), elapsed_ms(t1, t2), elapsed_ms(t2, t3), elapsed_ms(t4, t5)};
  return {};
}

}  // namespace mervane::screen_space
