/*
 * Builds and records the ambient-occlusion chain. create_ssao_renderer makes the uniform buffers,
 * four bind group layouts and six compute pipelines through the cache, then the noise texture, its
 * sampler and the size-dependent targets; resize_ssao_renderer swaps only the targets. Each
 * execute_ssao records, in order, the kernel into raw, a two-pass blur raw → tmp → blurred, a
 * temporal stage into resolved and history, and a composite into composited. r.settings is the CPU
 * copy of the kernel block; each execution advances it and copies it into settings_buffer through
 * the encoder. history_valid carries the temporal state across frames and is cleared by resize.
 */
#include "screen_space/ssao.hpp"

#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "screen_space/common.hpp"
#include "shaders/assembly.hpp"
#include "shaders/registry.hpp"

namespace mervane::screen_space {
namespace {

// CopyDst lets both queue writes and the encoder's buffer-to-buffer copy in execute_ssao target
// these buffers.
constexpr WGPUBufferUsage kUniform = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// All six targets share one size, and each usage set follows its role. raw and blurred need
// CopySrc because the temporal stage copies them into resolved. history is written only by copies,
// so it has no storage usage. resolved is both written by the temporal pass and copied to history.
Result<SsaoTargets> create_targets(WGPUDevice device, uint32_t width, uint32_t height) {
  constexpr WGPUTextureUsage kSampled = WGPUTextureUsage_TextureBinding;
  constexpr WGPUTextureUsage kStorage = WGPUTextureUsage_StorageBinding;
  constexpr WGPUTextureUsage kCopySrc = WGPUTextureUsage_CopySrc;
  constexpr WGPUTextureUsage kCopyDst = WGPUTextureUsage_CopyDst;
  constexpr WGPUTextureFormat kAo = WGPUTextureFormat_R32Float;
  SsaoTargets t;
  const ScreenTextureSpec specs[] = {
      {&t.raw, "ssao_texture", kAo, kCopySrc | kSampled | kStorage},
      {&t.blurred, "ssao_blurred", kAo, kCopySrc | kSampled | kStorage},
      {&t.tmp, "ssao_tmp", kAo, kSampled | kStorage},
      {&t.history, "ssao_history", kAo, kCopyDst | kSampled},
      {&t.resolved, "ssao_resolved", kAo, kCopySrc | kCopyDst | kSampled | kStorage},
      {&t.composited, "ssao_composited", WGPUTextureFormat_RGBA8Unorm, kSampled | kStorage},
  };
  // The specs hold pointers into t. On failure t is dropped and only the error is returned, so a
  // caller never receives a partly made set.
  if (auto made = create_screen_textures(device, width, height, specs); !made) return std::move(made).error();
  return t;
}

// All five buffers are created before any is moved into r, so a failure part-way leaves r's
// buffers untouched. settings and camera start without contents. blur holds the default
// BlurSettings (radius 6) and is written only here. composite starts at {1, 1, 0, 0}, whose x
// matches the default composite_multiplier of 1.
VoidResult create_buffers(SsaoRenderer& r, WGPUDevice device) {
  auto settings = gpu::create_buffer(device, "ssao_settings", sizeof(SsaoSettings), kUniform);
  if (!settings) return device_error(settings.error());
  auto camera = gpu::create_buffer(device, "ssao_camera", sizeof(CameraParams), kUniform);
  if (!camera) return device_error(camera.error());
  const BlurSettings blur;
  auto blur_buffer = gpu::create_buffer_with_data(device, "ssao.blur.settings", &blur, sizeof(blur), kUniform);
  if (!blur_buffer) return device_error(blur_buffer.error());
  // The temporal block takes r.temporal_alpha as it is at creation (0.2 by default); nothing in
  // this code rewrites the buffer afterwards.
  const TemporalParams temporal{.temporal_alpha = r.temporal_alpha};
  auto temporal_buffer =
      gpu::create_buffer_with_data(device, "ssao.temporal.params", &temporal, sizeof(temporal), kUniform);
  if (!temporal_buffer) return device_error(temporal_buffer.error());
  const float composite[4] = {1.0f, 1.0f, 0.0f, 0.0f};
  auto composite_buffer =
      gpu::create_buffer_with_data(device, "ssao.comp.uniform", composite, sizeof(composite), kUniform);
  if (!composite_buffer) return device_error(composite_buffer.error());
  r.settings_buffer = std::move(settings).value();
  r.camera_buffer = std::move(camera).value();
  r.blur_buffer = std::move(blur_buffer).value();
  r.temporal_buffer = std::move(temporal_buffer).value();
  r.composite_buffer = std::move(composite_buffer).value();
  return {};
}

// Binding numbers here must match the WGSL. The SSAO and GTAO pipelines share kernel_layout, so
// one kernel bind group serves whichever is chosen. Both blur directions share blur_layout and one
// filter module, differing only in entry point. Pipelines are stored in r as they are made, but
// the layouts are stored only at the end.
VoidResult create_pipelines(SsaoRenderer& r, gpu::PipelineCache& cache) {
  constexpr WGPUTextureFormat kAo = WGPUTextureFormat_R32Float;
  auto kernel_layout = cached_layout(
      cache, {"ssao_bind_group_layout",
              {texture_entry(0), texture_entry(1), texture_entry(2), texture_entry(3),
               sampler_entry(4, WGPUSamplerBindingType_NonFiltering), storage_entry(5, kAo), uniform_entry(6),
               uniform_entry(7)}});
  if (!kernel_layout) return std::move(kernel_layout).error();
  auto blur_layout = cached_layout(cache, {"ssao_blur_bind_group_layout",
                                    {texture_entry(0), texture_entry(1), texture_entry(2), storage_entry(3, kAo),
                                     uniform_entry(4)}});
  if (!blur_layout) return std::move(blur_layout).error();
  auto temporal_layout = cached_layout(
      cache, {"ssao_temporal_bgl", {texture_entry(0), texture_entry(1), storage_entry(2, kAo), uniform_entry(3)}});
  if (!temporal_layout) return std::move(temporal_layout).error();
  auto composite_layout =
      cached_layout(cache, {"ssao_composite_bind_group_layout",
                     {texture_entry(0), storage_entry(1, WGPUTextureFormat_RGBA8Unorm), texture_entry(2),
                      uniform_entry(3)}});
  if (!composite_layout) return std::move(composite_layout).error();

  // The filter, temporal and composite modules come from these views; the two kernel sources fetch
  // the texts again on their own.
  const SsaoShaderTexts texts = ssao_shader_texts();
  auto ssao_module = cached_module(cache, "ssao_kernel_shader", ssao_kernel_source());
  if (!ssao_module) return std::move(ssao_module).error();
  auto gtao_module = cached_module(cache, "gtao_kernel_shader", gtao_kernel_source());
  if (!gtao_module) return std::move(gtao_module).error();
  auto filter_module = cached_module(cache, "ssao_filter_shader", std::string(texts.filter));
  if (!filter_module) return std::move(filter_module).error();
  auto temporal_module = cached_module(cache, "ssao_temporal_shader", std::string(texts.temporal));
  if (!temporal_module) return std::move(temporal_module).error();
  auto composite_module = cached_module(cache, "ssao_composite_shader", std::string(texts.composite));
  if (!composite_module) return std::move(composite_module).error();

  // One row per pipeline: where it is stored, its module and layout, the labels, and the WGSL
  // entry point.
  struct Spec {
    gpu::ComputePipeline* slot;
    WGPUShaderModule module;
    WGPUBindGroupLayout group;
    const char* layout_label;
    const char* label;
    const char* entry;
  };
  const Spec specs[] = {
      {&r.ssao_pipeline, ssao_module->get(), kernel_layout->get(), "ssao_pipeline_layout", "ssao_pipeline",
       "cs_ssao"},
      {&r.gtao_pipeline, gtao_module->get(), kernel_layout->get(), "ssao_pipeline_layout", "gtao_pipeline",
       "cs_gtao"},
      {&r.blur_h_pipeline, filter_module->get(), blur_layout->get(), "ssao_blur_pipeline_layout",
       "ssao_blur_h_pipeline", "cs_blur_h"},
      {&r.blur_v_pipeline, filter_module->get(), blur_layout->get(), "ssao_blur_pipeline_layout",
       "ssao_blur_v_pipeline", "cs_blur_v"},
      {&r.temporal_pipeline, temporal_module->get(), temporal_layout->get(), "ssao_temporal_pl",
       "ssao_temporal_pipeline", "cs_resolve_temporal"},
      {&r.composite_pipeline, composite_module->get(), composite_layout->get(), "ssao_composite_pipeline_layout",
       "ssao_composite_pipeline", "cs_ssao_composite"},
  };
  // Stops at the first pipeline the cache refuses, so earlier rows may already be filled while the
  // layouts are not yet stored.
  for (const Spec& s : specs) {
    auto made = compute_pipeline(cache, s.module, s.group, s.layout_label, s.label, s.entry);
    if (!made) return std::move(made).error();
    *s.slot = std::move(made).value();
  }
  r.kernel_layout = std::move(kernel_layout).value();
  r.blur_layout = std::move(blur_layout).value();
  r.temporal_layout = std::move(temporal_layout).value();
  r.composite_layout = std::move(composite_layout).value();
  return {};
}

}  // namespace

// Only the chunk is assembled; the other five are raw sources. The order of the initialisers must
// follow the field order of SsaoShaderTexts.
SsaoShaderTexts ssao_shader_texts() {
  return {shaders::assemble("screen_space/ssao.chunk.wgsl"),
          shaders::source("screen_space/ssao.kernel.wgsl"),
          shaders::source("screen_space/gtao.kernel.wgsl"),
          shaders::source("screen_space/ssao.composite.wgsl"),
          shaders::source("screen_space/ssao.filter.wgsl"),
          shaders::source("screen_space/ssao.temporal.wgsl")};
}

// The newline keeps the chunk's last line apart from the entry's first line. gtao_kernel_source
// builds the same way with the GTAO entry.
std::string ssao_kernel_source() {
  const SsaoShaderTexts t = ssao_shader_texts();
  return t.chunk + "\n" + std::string(t.ssao_entry);
}

std::string gtao_kernel_source() {
  const SsaoShaderTexts t = ssao_shader_texts();
  return t.chunk + "\n" + std::string(t.gtao_entry);
}

// Size-derived settings are set before anything is created. For example, 1920 x 1080 gives
// inv_resolution ≈ (0.000521, 0.000926) and proj_scale = 0.5 × 1080 = 540. The buffers come before
// everything else because create_buffers reads r->temporal_alpha. Any failure drops the half-built
// renderer and returns the error.
Result<std::unique_ptr<SsaoRenderer>> create_ssao_renderer(gpu::PipelineCache& cache, uint32_t width,
                                                           uint32_t height) {
  WGPUDevice device = cache.device().get();
  auto r = std::make_unique<SsaoRenderer>();
  r->width = width;
  r->height = height;
  r->settings.inv_resolution[0] = 1.0f / static_cast<float>(width);
  r->settings.inv_resolution[1] = 1.0f / static_cast<float>(height);
  r->settings.proj_scale = 0.5f * static_cast<float>(height);
  if (VoidResult made = create_buffers(*r, device); !made) return std::move(made).error();
  if (VoidResult made = create_pipelines(*r, cache); !made) return std::move(made).error();

  // The 4 x 4 noise texture is only created here; nothing in this file writes its texels.
  auto noise = create_screen_texture(device, "ssao_noise", 4, 4, WGPUTextureFormat_R32Float,
                                 WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
  if (!noise) return std::move(noise).error();
  r->noise = std::move(noise).value();
  // Repeat addressing on every axis lets the small noise texture tile across the screen.
  auto sampler = cache.sampler({.label = "ssao_noise_sampler",
                                .address_u = WGPUAddressMode_Repeat,
                                .address_v = WGPUAddressMode_Repeat,
                                .address_w = WGPUAddressMode_Repeat});
  if (!sampler) return device_error(sampler.error());
  r->noise_sampler = std::move(sampler).value();

  auto targets = create_targets(device, width, height);
  if (!targets) return std::move(targets).error();
  r->targets = std::move(targets).value();
  return r;
}

// The targets are built first, so a failure returns before any field changes. proj_scale is
// rescaled by new over old height, which preserves a custom ratio. For example, 540 at 1080
// resized to 720 gives 540 × 720 / 1080 = 360. That line must run before ssao.height is updated,
// because it reads the old height.
VoidResult resize_ssao_renderer(SsaoRenderer& ssao, WGPUDevice device, uint32_t width, uint32_t height) {
  auto targets = create_targets(device, width, height);
  if (!targets) return std::move(targets).error();
  ssao.targets = std::move(targets).value();
  ssao.settings.proj_scale *= static_cast<float>(height) / static_cast<float>(ssao.height);
  ssao.settings.inv_resolution[0] = 1.0f / static_cast<float>(width);
  ssao.settings.inv_resolution[1] = 1.0f / static_cast<float>(height);
  ssao.width = width;
  ssao.height = height;
  // Forces the next temporal stage to seed from the current frame instead of blending history of
  // another size.
  ssao.history_valid = false;
  return {};
}

// execute_ssao also copies r.settings into this buffer each time it records, so edits to
// r.settings reach the GPU at the next execution either way.
void upload_ssao_settings(const SsaoRenderer& ssao, WGPUQueue queue) {
  gpu::write_buffer(queue, ssao.settings_buffer.get(), 0, &ssao.settings, sizeof(SsaoSettings));
}

// Every pass dispatches over the renderer's full width x height in groups of 8. Each bind group is
// created just before its pass, and any refusal returns a Render error part-way, leaving the
// passes recorded so far in the encoder.
VoidResult execute_ssao(SsaoRenderer& r, WGPUDevice device, WGPUCommandEncoder encoder, const GBuffer& gbuffer,
                        WGPUTextureView pyramid_view) {
  const auto fail = [](const gpu::Error& e) { return RenderError::render(e.message); };
  const uint32_t gx = groups_of_8(r.width), gy = groups_of_8(r.height);
  const SsaoTargets& t = r.targets;

  // Kernel.
  Clock::time_point start = Clock::now();
  // frame_index advances once per execution, for example 0 to 1 on the first. inv_resolution is
  // recomputed from the current size.
  SsaoSettings next = r.settings;
  next.frame_index += 1;
  next.inv_resolution[0] = 1.0f / static_cast<float>(r.width);
  next.inv_resolution[1] = 1.0f / static_cast<float>(r.height);
  // The settings are staged in a CopySrc buffer and copied in the encoder, so the update sits in
  // the command stream ahead of the kernel pass that reads it.
  auto staging = gpu::create_buffer_with_data(device, "ssao.settings.staging", &next, sizeof(next),
                                              WGPUBufferUsage_CopySrc);
  if (!staging) return fail(staging.error());
  const WGPUBindGroupEntry kernel_entries[] = {
      gpu::view_binding(0, gbuffer.depth_view.get()),  gpu::view_binding(1, pyramid_view),
      gpu::view_binding(2, gbuffer.normal_view.get()), gpu::view_binding(3, r.noise.view.get()),
      gpu::sampler_binding(4, r.noise_sampler.get()),  gpu::view_binding(5, t.raw.view.get()),
      gpu::buffer_binding(6, r.settings_buffer.get()), gpu::buffer_binding(7, r.camera_buffer.get())};
  auto kernel_group = gpu::create_bind_group(device, "ssao_bind_group", r.kernel_layout.get(), kernel_entries);
  if (!kernel_group) return fail(kernel_group.error());
  wgpuCommandEncoderCopyBufferToBuffer(encoder, staging->get(), 0, r.settings_buffer.get(), 0, sizeof(next));
  // r.settings is committed only after the kernel bind group succeeds, so an earlier failure
  // leaves frame_index unadvanced.
  r.settings = next;
  // Only technique 1 selects GTAO; 0 and any other value, such as 2, run SSAO.
  WGPUComputePipeline kernel = r.settings.technique == 1 ? r.gtao_pipeline.get() : r.ssao_pipeline.get();
  record_compute_pass(encoder, "ssao_pass", kernel, kernel_group->get(), gx, gy);
  // This is CPU time spent recording, not GPU time.
  r.kernel_ms = elapsed_ms(start);

  // Bilateral blur, both directions, whatever blur_enabled says.
  start = Clock::now();
  // The horizontal pass reads raw and writes tmp; the vertical pass reads tmp and writes blurred.
  // Both take depth and normals for the bilateral weights. blur_enabled only picks the temporal
  // source below.
  const WGPUBindGroupEntry blur_h_entries[] = {
      gpu::view_binding(0, t.raw.view.get()), gpu::view_binding(1, gbuffer.depth_view.get()),
      gpu::view_binding(2, gbuffer.normal_view.get()), gpu::view_binding(3, t.tmp.view.get()),
      gpu::buffer_binding(4, r.blur_buffer.get())};
  auto blur_h = gpu::create_bind_group(device, "ssao_blur_bg_h", r.blur_layout.get(), blur_h_entries);
  if (!blur_h) return fail(blur_h.error());
  record_compute_pass(encoder, "ssao_blur_h", r.blur_h_pipeline.get(), blur_h->get(), gx, gy);
  const WGPUBindGroupEntry blur_v_entries[] = {
      gpu::view_binding(0, t.tmp.view.get()), gpu::view_binding(1, gbuffer.depth_view.get()),
      gpu::view_binding(2, gbuffer.normal_view.get()), gpu::view_binding(3, t.blurred.view.get()),
      gpu::buffer_binding(4, r.blur_buffer.get())};
  auto blur_v = gpu::create_bind_group(device, "ssao_blur_bg_v", r.blur_layout.get(), blur_v_entries);
  if (!blur_v) return fail(blur_v.error());
  record_compute_pass(encoder, "ssao_blur_v", r.blur_v_pipeline.get(), blur_v->get(), gx, gy);
  r.blur_ms = elapsed_ms(start);

  // Temporal stage: bypass, seed or blend.
  start = Clock::now();
  const SsaoTexture& source = r.blur_enabled ? t.blurred : t.raw;
  // With the temporal stage off, the source is copied straight into resolved. history_valid is
  // cleared so that re-enabling seeds instead of blending with stale history.
  if (!r.temporal_enabled) {
    record_texture_copy(encoder, source.texture.get(), t.resolved.texture.get(), r.width, r.height);
    r.history_valid = false;
  } else if (!r.history_valid) {
    record_texture_copy(encoder, source.texture.get(), t.resolved.texture.get(), r.width, r.height);
    record_texture_copy(encoder, t.resolved.texture.get(), t.history.texture.get(), r.width, r.height);
    r.history_valid = true;
  } else {
    // Blends the source with history into resolved, using the alpha from temporal_buffer. resolved
    // is then copied into history for the next frame. The copy must follow the pass, and history
    // has no storage usage to be written directly.
    const WGPUBindGroupEntry entries[] = {
        gpu::view_binding(0, source.view.get()), gpu::view_binding(1, t.history.view.get()),
        gpu::view_binding(2, t.resolved.view.get()), gpu::buffer_binding(3, r.temporal_buffer.get())};
    auto group = gpu::create_bind_group(device, "ssao_temporal_bg", r.temporal_layout.get(), entries);
    if (!group) return fail(group.error());
    record_compute_pass(encoder, "ssao_temporal", r.temporal_pipeline.get(), group->get(), gx, gy);
    record_texture_copy(encoder, t.resolved.texture.get(), t.history.texture.get(), r.width, r.height);
  }
  r.temporal_ms = elapsed_ms(start);

  // Composite (not timed).
  const WGPUBindGroupEntry composite_entries[] = {
      gpu::view_binding(0, gbuffer.material_view.get()), gpu::view_binding(1, t.composited.view.get()),
      gpu::view_binding(2, t.resolved.view.get()), gpu::buffer_binding(3, r.composite_buffer.get())};
  // The composite always reads resolved, which is why each temporal branch above fills it.
  auto composite =
      gpu::create_bind_group(device, "ssao_composite_bind_group", r.composite_layout.get(), composite_entries);
  if (!composite) return fail(composite.error());
  record_compute_pass(encoder, "ssao_composite_pass", r.composite_pipeline.get(), composite->get(), gx, gy);
  return {};
}

}  // namespace mervane::screen_space
