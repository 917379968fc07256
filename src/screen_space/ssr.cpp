/*
 * Builds the reflection renderer's buffers, pipelines, full-size targets, placeholder environment
 * and samplers, then records its passes into a caller's encoder. create_ssr_renderer fills every
 * member but does not write the settings block; callers edit `settings` and call
 * upload_ssr_settings. execute_ssr rebuilds five bind groups and records trace, shade, fallback,
 * temporal and composite passes. It then copies the filtered image into the history for the next
 * frame. Statistics link two calls: an execution with an SsrStats destination sets stats_pending,
 * and collect_ssr_stats, after that encoder is submitted, maps the read-back copy of the counters
 * and clears the flag.
 */
#include "screen_space/ssr.hpp"

#include <cstring>

#include "gpu/bind_entries.hpp"
#include "gpu/device.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"

namespace mervane::screen_space {
namespace {

// Uniform blocks are also copy destinations so the queue can write them after creation.
constexpr WGPUBufferUsage kUniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
constexpr WGPUTextureFormat kRgba16 = WGPUTextureFormat_RGBA16Float;

// A complete replacement set: install runs only after all six textures exist, so a failure leaves
// the renderer's current textures in place.
struct Targets {
  ScreenTexture hit, spec, final_ssr, filtered, history, composited;
};

// All six are at the full size. History lacks storage usage because it is only written by the
// texture copies in execute_ssr, which is why it alone takes CopyDst.
Result<Targets> create_targets(WGPUDevice device, uint32_t width, uint32_t height) {
  constexpr WGPUTextureUsage kSrc = WGPUTextureUsage_CopySrc;
  constexpr WGPUTextureUsage kSampled = WGPUTextureUsage_TextureBinding;
  constexpr WGPUTextureUsage kStorage = WGPUTextureUsage_StorageBinding;
  Targets t;
  const ScreenTextureSpec specs[] = {
      {&t.hit, "p5.ssr.hit", kRgba16, kSrc | kSampled | kStorage},
      {&t.spec, "p5.ssr.spec", kRgba16, kSrc | kSampled | kStorage},
      {&t.final_ssr, "p5.ssr.final", kRgba16, kSrc | kSampled | kStorage},
      {&t.filtered, "p5.ssr.filtered", kRgba16, kSrc | kSampled | kStorage},
      {&t.history, "p5.ssr.history", kRgba16, kSrc | WGPUTextureUsage_CopyDst | kSampled},
      {&t.composited, "p5.ssr.composited", WGPUTextureFormat_RGBA8Unorm, kSrc | kSampled | kStorage},
  };
  if (auto made = create_screen_textures(device, width, height, specs); !made) return std::move(made).error();
  return t;
}

// Moves replace and release the previous textures.
void install(SsrRenderer& r, Targets t) {
  r.hit = std::move(t.hit);
  r.spec = std::move(t.spec);
  r.final_ssr = std::move(t.final_ssr);
  r.filtered = std::move(t.filtered);
  r.history = std::move(t.history);
  r.composited = std::move(t.composited);
}

// Buffers that have a data pointer get their contents at creation. The others are written later by
// the queue or by the shaders. The first failure returns at once, leaving earlier slots filled.
VoidResult create_buffers(SsrRenderer& r, WGPUDevice device) {
  struct Spec {
    gpu::Buffer* slot;
    const char* label;
    uint64_t size;
    WGPUBufferUsage usage;
    const void* data;
  };
  // Default-constructed, so the composite uses SsrCompositeParams' member defaults and never
  // changes after creation.
  const SsrCompositeParams composite;
  const float temporal[4] = {0.85f, 0.0f, 0.0f, 0.0f};
  const Spec specs[] = {
      {&r.settings_buffer, "ssr_settings", sizeof(SsrSettings), kUniform, nullptr},
      {&r.camera_buffer, "ssr_camera", sizeof(CameraParams), kUniform, nullptr},
      {&r.counters, "p5.ssr.counters", kSsrCounterBytes,
       WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst, nullptr},
      {&r.readback, "p5.ssr.counters.readback", kSsrCounterBytes,
       WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, nullptr},
      {&r.composite_buffer, "p5.ssr.composite.params", sizeof(composite), kUniform, &composite},
      {&r.temporal_buffer, "p5.ssr.temporal.params", sizeof(temporal), kUniform, temporal},
  };
  // Counters need CopySrc for the read-back copy and CopyDst for the clear. The read-back buffer
  // pairs MapRead with CopyDst, the only usage WebGPU allows beside MapRead.
  for (const Spec& s : specs) {
    auto made = s.data ? gpu::create_buffer_with_data(device, s.label, s.data, s.size, s.usage)
                       : gpu::create_buffer(device, s.label, s.size, s.usage);
    if (!made) return device_error(made.error());
    *s.slot = std::move(made).value();
  }
  return {};
}

// Each stage pairs a layout and pipeline slot with its entries, the pass name passed to
// ssr_shader_source and the entry point. The binding numbers here must match the bind group
// entries built in execute_ssr.
VoidResult create_pipelines(SsrRenderer& r, gpu::PipelineCache& cache) {
  constexpr auto kFilterable = WGPUTextureSampleType_Float;
  constexpr auto kFiltering = WGPUSamplerBindingType_Filtering;
  // One storage buffer is bound to trace (5), shade (9) and fallback (9), so all three passes
  // share one set of five counters.
  const auto counters = [](uint32_t binding) {
    return gpu::LayoutEntry{
        .binding = binding, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_Storage};
  };
  // Binding 4 of the fallback takes a cube view, matching both the placeholder's view and the one
  // made by set_ssr_environment.
  gpu::LayoutEntry cube = texture_entry(4, kFilterable);
  cube.view_dimension = WGPUTextureViewDimension_Cube;
  const ComputeStage stages[] = {
      {&r.trace_layout, &r.trace_pipeline,
       {"p5.ssr.trace.bgl",
        {texture_entry(0), texture_entry(1), storage_entry(2, kRgba16), uniform_entry(3), uniform_entry(4),
         counters(5)}},
       "trace", "p5.ssr.trace", "p5.ssr.trace.layout", "p5.ssr.trace.pipeline", "cs_trace"},
      {&r.shade_layout, &r.shade_pipeline,
       {"p5.ssr.shade.bgl",
        {texture_entry(0, kFilterable), sampler_entry(1, kFiltering), texture_entry(2), texture_entry(3),
         texture_entry(4, kFilterable), texture_entry(5), storage_entry(6, kRgba16), uniform_entry(7),
         uniform_entry(8), counters(9)}},
       "shade", "p5.ssr.shade", "p5.ssr.shade.layout", "p5.ssr.shade.pipeline", "cs_shade"},
      {&r.fallback_layout, &r.fallback_pipeline,
       {"p5.ssr.fallback.bgl",
        {texture_entry(0), texture_entry(1), texture_entry(2), texture_entry(3), cube, sampler_entry(5, kFiltering),
         storage_entry(6, kRgba16), uniform_entry(7), uniform_entry(8), counters(9)}},
       "fallback", "p5.ssr.fallback", "p5.ssr.fallback.layout", "p5.ssr.fallback.pipeline", "cs_fallback"},
      {&r.temporal_layout, &r.temporal_pipeline,
       {"p5.ssr.temporal.bgl", {texture_entry(0), texture_entry(1), storage_entry(2, kRgba16), uniform_entry(3)}},
       "temporal", "p5.ssr.temporal", "p5.ssr.temporal.layout", "p5.ssr.temporal.pipeline", "cs_temporal"},
      {&r.composite_layout, &r.composite_pipeline,
       {"p5.ssr.composite.bgl",
        {texture_entry(0, kFilterable), texture_entry(1), uniform_entry(2),
         storage_entry(3, WGPUTextureFormat_RGBA8Unorm)}},
       "composite", "p5.ssr.composite", "p5.ssr.composite.layout", "p5.ssr.composite.pipeline", "cs_ssr_composite"},
  };
  return create_compute_stages(cache, stages, ssr_shader_source);
}

// For example, a width of 1920 gives about 0.000521. A zero size would divide by zero, which is
// why the size is checked by callers.
void set_inv_resolution(SsrRenderer& r) {
  r.settings.inv_resolution[0] = 1.0f / static_cast<float>(r.full_width);
  r.settings.inv_resolution[1] = 1.0f / static_cast<float>(r.full_height);
}

}  // namespace

// Prefixes "ssr" to the shared effect source lookup for the named pass.
std::string ssr_shader_source(std::string_view pass) { return effect_shader_source("ssr", pass); }

// The order is buffers, pipelines, targets, placeholder cube, then samplers. An error at any step
// returns it, and the partly built renderer is destroyed with the unique_ptr.
Result<std::unique_ptr<SsrRenderer>> create_ssr_renderer(gpu::PipelineCache& cache, uint32_t width,
                                                         uint32_t height) {
  WGPUDevice device = cache.device().get();
  auto r = std::make_unique<SsrRenderer>();
  r->full_width = width;
  r->full_height = height;
  if (VoidResult made = create_buffers(*r, device); !made) return std::move(made).error();
  if (VoidResult made = create_pipelines(*r, cache); !made) return std::move(made).error();
  auto targets = create_targets(device, width, height);
  if (!targets) return std::move(targets).error();
  install(*r, std::move(targets).value());
  // env_view stays empty, so executions bind this placeholder cube until set_ssr_environment
  // installs a real one.
  auto cube = create_placeholder_cube(device, "p5.ssr.env.placeholder", "p5.ssr.env.view");
  if (!cube) return std::move(cube).error();
  r->env_placeholder = std::move(cube).value();
  auto env_sampler = cache.sampler(linear_sampler_key("p5.ssr.env.sampler"));
  if (!env_sampler) return device_error(env_sampler.error());
  r->env_sampler = std::move(env_sampler).value();
  auto linear = cache.sampler(linear_sampler_key("p5.ssr.linear"));
  if (!linear) return device_error(linear.error());
  r->linear_sampler = std::move(linear).value();
  // Set last, after full_width and full_height, but not uploaded.
  set_inv_resolution(*r);
  return r;
}

// Sends the whole 32-byte struct, padding included, so the GPU block matches the static_asserts in
// the header.
void upload_ssr_settings(const SsrRenderer& r, WGPUQueue queue) {
  gpu::write_buffer(queue, r.settings_buffer.get(), 0, &r.settings, sizeof(SsrSettings));
}

// Targets are made before any member changes, so an error returns with the old size, textures and
// settings untouched.
VoidResult resize_ssr_renderer(SsrRenderer& r, WGPUDevice device, WGPUQueue queue, uint32_t width,
                               uint32_t height) {
  auto targets = create_targets(device, width, height);
  if (!targets) return std::move(targets).error();
  install(r, std::move(targets).value());
  r.scene_color = {};
  r.history_valid = false;
  r.full_width = width;
  r.full_height = height;
  set_inv_resolution(r);
  // The shaders read the size from the block: an old upload would place
  // every pixel by the previous size.
  upload_ssr_settings(r, queue);
  return {};
}

// Both the view and the sampler are created before either is assigned, so a failure keeps the
// previous environment. The placeholder is kept for nothing more.
VoidResult set_ssr_environment(SsrRenderer& r, gpu::PipelineCache& cache, WGPUTexture texture) {
  auto view = gpu::create_view(texture, "p5.ssr.env.view", {.dimension = WGPUTextureViewDimension_Cube});
  if (!view) return device_error(view.error());
  auto sampler = cache.sampler(linear_sampler_key("gi.env.cube.sampler"));
  if (!sampler) return device_error(sampler.error());
  r.env_view = std::move(view).value();
  r.env_sampler = std::move(sampler).value();
  return {};
}

// Bind groups are built on every call, so a resize, a new environment or a new scene colour
// applies on the next execution without any cached group going stale.
VoidResult execute_ssr(SsrRenderer& r, WGPUDevice device, WGPUCommandEncoder encoder, const GBuffer& g,
                       SsrStats* stats) {
  // Any bind-group failure becomes a Render error carrying the device's message.
  const auto fail = [](const gpu::Error& e) { return RenderError::render(e.message); };
  // One group count pair from the full size is used for all five passes.
  const uint32_t gx = groups_of_8(r.full_width), gy = groups_of_8(r.full_height);
  const WGPUTextureView depth = g.depth_view.get(), normal = g.normal_view.get(), material = g.material_view.get();
  const WGPUBuffer settings = r.settings_buffer.get(), camera = r.camera_buffer.get(), counters = r.counters.get();
  // An installed environment wins; otherwise the placeholder cube's view keeps binding 4 filled.
  const WGPUTextureView env = r.env_view ? r.env_view.get() : r.env_placeholder.view.get();
  // Without an installed scene colour, hits reflect the G-buffer material.
  const WGPUTextureView scene = r.scene_color ? r.scene_color.get() : material;

  const WGPUBindGroupEntry trace_entries[] = {
      gpu::view_binding(0, depth),          gpu::view_binding(1, normal),   gpu::view_binding(2, r.hit.view.get()),
      gpu::buffer_binding(3, settings),     gpu::buffer_binding(4, camera), gpu::buffer_binding(5, counters)};
  const WGPUBindGroupEntry shade_entries[] = {
      gpu::view_binding(0, scene),          gpu::sampler_binding(1, r.linear_sampler.get()),
      gpu::view_binding(2, r.hit.view.get()), gpu::view_binding(3, normal),
      gpu::view_binding(4, material),       gpu::view_binding(5, depth),
      gpu::view_binding(6, r.spec.view.get()), gpu::buffer_binding(7, settings),
      gpu::buffer_binding(8, camera),       gpu::buffer_binding(9, counters)};
  const WGPUBindGroupEntry fallback_entries[] = {
      gpu::view_binding(0, r.spec.view.get()), gpu::view_binding(1, r.hit.view.get()),
      gpu::view_binding(2, depth),          gpu::view_binding(3, normal),
      gpu::view_binding(4, env),            gpu::sampler_binding(5, r.env_sampler.get()),
      gpu::view_binding(6, r.final_ssr.view.get()), gpu::buffer_binding(7, settings),
      gpu::buffer_binding(8, camera),       gpu::buffer_binding(9, counters)};
  const WGPUBindGroupEntry temporal_entries[] = {
      gpu::view_binding(0, r.final_ssr.view.get()), gpu::view_binding(1, r.history.view.get()),
      gpu::view_binding(2, r.filtered.view.get()), gpu::buffer_binding(3, r.temporal_buffer.get())};
  const WGPUBindGroupEntry composite_entries[] = {
      gpu::view_binding(0, material), gpu::view_binding(1, r.filtered.view.get()),
      gpu::buffer_binding(2, r.composite_buffer.get()), gpu::view_binding(3, r.composited.view.get())};
  // All five groups exist before anything is recorded, so an error leaves the encoder,
  // history_valid and stats_pending as they were.
  auto trace = gpu::create_bind_group(device, "p5.ssr.trace.bg", r.trace_layout.get(), trace_entries);
  if (!trace) return fail(trace.error());
  auto shade = gpu::create_bind_group(device, "p5.ssr.shade.bg", r.shade_layout.get(), shade_entries);
  if (!shade) return fail(shade.error());
  auto fallback = gpu::create_bind_group(device, "p5.ssr.fallback.bg", r.fallback_layout.get(), fallback_entries);
  if (!fallback) return fail(fallback.error());
  auto temporal = gpu::create_bind_group(device, "p5.ssr.temporal.bg", r.temporal_layout.get(), temporal_entries);
  if (!temporal) return fail(temporal.error());
  auto composite =
      gpu::create_bind_group(device, "p5.ssr.composite.bg", r.composite_layout.get(), composite_entries);
  if (!composite) return fail(composite.error());

  // Without stats the counters are not cleared and nothing reads them back.
  if (stats) wgpuCommandEncoderClearBuffer(encoder, counters, 0, kSsrCounterBytes);
  // These clock the CPU time of recording each pass, not GPU execution.
  const Clock::time_point t0 = Clock::now();
  record_compute_pass(encoder, "p5.ssr.trace", r.trace_pipeline.get(), trace->get(), gx, gy);
  const Clock::time_point t1 = Clock::now();
  record_compute_pass(encoder, "p5.ssr.shade", r.shade_pipeline.get(), shade->get(), gx, gy);
  const Clock::time_point t2 = Clock::now();
  record_compute_pass(encoder, "p5.ssr.fallback", r.fallback_pipeline.get(), fallback->get(), gx, gy);
  const Clock::time_point t3 = Clock::now();
  // A new or resized renderer has no history: this result stands in for it,
  // so the first filtered image is the reflection itself, not 80 % of it.
  if (!r.history_valid)
    record_texture_copy(encoder, r.final_ssr.texture.get(), r.history.texture.get(), r.full_width, r.full_height);
  // Set before temporal is recorded. From here on history holds either this frame's seed or the
  // previous frame's filtered image.
  r.history_valid = true;
  record_compute_pass(encoder, "p5.ssr.temporal", r.temporal_pipeline.get(), temporal->get(), gx, gy);
  record_compute_pass(encoder, "p5.ssr.composite", r.composite_pipeline.get(), composite->get(), gx, gy);
  // Recorded after the composite, so the next execution's temporal pass reads this frame's
  // filtered result.
  record_texture_copy(encoder, r.filtered.texture.get(), r.history.texture.get(), r.full_width, r.full_height);

  // Stored even without stats so collect_ssr_stats can report the times alongside counters.
  r.timings = {elapsed_ms(t0, t1), elapsed_ms(t1, t2), elapsed_ms(t2, t3)};
  // An execution without stats clears a pending read-back, so collected counters and timings
  // always come from the same, latest execution.
  r.stats_pending = stats != nullptr;
  if (stats) {
    // Copied after every pass is recorded, so the read-back sees the totals of trace, shade and
    // fallback.
    wgpuCommandEncoderCopyBufferToBuffer(encoder, counters, 0, r.readback.get(), 0, kSsrCounterBytes);
    stats->trace_ms = r.timings[0];
    stats->shade_ms = r.timings[1];
    stats->fallback_ms = r.timings[2];
  }
  return {};
}

// Must follow submission of the encoder that recorded the copy. On any error stats_pending stays
// true, so a later call retries the same read-back.
Result<std::optional<SsrStats>, std::string> collect_ssr_stats(SsrRenderer& r, WGPUDevice device) {
  if (!r.stats_pending) return std::optional<SsrStats>();
  const gpu::MapOutcome mapped = gpu::map_buffer(device, r.readback.get(), WGPUMapMode_Read, 0, kSsrCounterBytes);
  if (mapped.kind == gpu::MapOutcome::Kind::NoCallback) return std::string("failed to receive SSR stats map signal");
  if (!mapped.ok()) return "SSR stats map failed: " + mapped.message;
  const void* data = wgpuBufferGetConstMappedRange(r.readback.get(), 0, kSsrCounterBytes);
  if (!data) {
    wgpuBufferUnmap(r.readback.get());
    return std::string("SSR stats buffer size was smaller than expected");
  }
  // Five 32-bit counters fill exactly kSsrCounterBytes (5 × 4 = 20), read in the order rays, hits,
  // total_steps, misses, miss_ibl_samples.
  uint32_t c[5];
  std::memcpy(c, data, sizeof(c));
  wgpuBufferUnmap(r.readback.get());
  SsrStats s{.rays = c[0], .hits = c[1], .total_steps = c[2], .misses = c[3], .miss_ibl_samples = c[4]};
  s.trace_ms = r.timings[0];
  s.shade_ms = r.timings[1];
  s.fallback_ms = r.timings[2];
  // Cleared so the same counters are returned only once.
  r.stats_pending = false;
  return std::optional<SsrStats>(s);
}

}  // namespace mervane::screen_space
