// Scene ambient occlusion: resources, settings and the per-frame passes.
#include "scene/ssao.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/mat4.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/finite.hpp"
#include "scene/scene.hpp"
#include "scene/texture_target.hpp"
#include "shaders/assembly.hpp"

namespace mervane::scene {

namespace {

// Every layout entry built by the helpers below is visible to the compute stage only, since every
// SSAO pass here is a compute dispatch.
constexpr WGPUShaderStage kCs = WGPUShaderStage_Compute;
constexpr auto kUnfilterable = WGPUTextureSampleType_UnfilterableFloat;
constexpr WGPUBufferUsage kUniformUsage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;

// A sampled texture read as unfilterable float, which the r32float depth and AO targets need
// because they cannot be bound as filterable.
gpu::LayoutEntry texture_entry(uint32_t binding) {
  return {.binding = binding, .visibility = kCs, .texture = kUnfilterable};
}
// A write-only storage texture of `format`, the output slot of a pass.
gpu::LayoutEntry storage_entry(uint32_t binding, WGPUTextureFormat format) {
  return {.binding = binding, .visibility = kCs, .storage_access = WGPUStorageTextureAccess_WriteOnly,
          .storage_format = format};
}
gpu::LayoutEntry uniform_entry(uint32_t binding) {
  return {.binding = binding, .visibility = kCs, .buffer = WGPUBufferBindingType_Uniform};
}

// One 8 x 8-workgroup pass over `width` x `height`.
void dispatch(WGPUCommandEncoder encoder, const char* label, WGPUComputePipeline pipeline, WGPUBindGroup group,
              uint32_t width, uint32_t height) {
  // Rounds each workgroup count up so edge pixels are covered: 1920 x 1080 gives 240 x 135 groups,
  // and 1001 wide gives 126; a zero size dispatches no groups.
  gpu::record_compute_pass(encoder, label, pipeline, group, (width + 7) / 8, (height + 7) / 8);
}

// Builds a one-group pipeline layout through the cache, then the compute pipeline for `entry` of
// the shared module; the first failure is returned as is.
gpu::Expected<gpu::ComputePipeline> compute(gpu::PipelineCache& cache, WGPUShaderModule module,
                                            const char* layout_label, const char* label, WGPUBindGroupLayout group,
                                            const char* entry) {
  auto layout = cache.pipeline_layout({layout_label, {group}});
  if (!layout) return layout.error();
  return cache.compute_pipeline({.label = label, .layout = layout->get(), .module = module, .entry = entry});
}

}  // namespace

// Sixteen unit directions at steps of 2π/16, each stored as cos and sin remapped from [-1, 1] to
// bytes, with blue 0 and alpha 255.
std::array<uint8_t, 64> ssao_noise_texels() {
  std::array<uint8_t, 64> out{};
  for (int i = 0; i < 16; ++i) {
    const float a = float(i) * 2.0f * 3.1415927f * 0.0625f;
    // Maps v to (v × 0.5 + 0.5) × 255, clamped and truncated; for i = 0, cos 1 gives 255 and sin 0
    // gives 127.
    const auto byte = [](float v) { return uint8_t(std::clamp((v * 0.5f + 0.5f) * 255.0f, 0.0f, 255.0f)); };
    out[4 * i] = byte(std::cos(a));
    out[4 * i + 1] = byte(std::sin(a));
    out[4 * i + 2] = 0;
    out[4 * i + 3] = 255;
  }
  return out;
}

SsaoSettings build_ssao_settings(const SceneSsao& ssao, uint32_t ao_width, uint32_t ao_height,
                                 std::optional<float> proj11) {
  SsaoSettings out{.radius = ssao.radius, .intensity = ssao.intensity, .bias = ssao.bias};
  // The max with 1 keeps a zero-sized target from dividing by zero, so width 0 yields 1.0 rather
  // than infinity.
  out.inv_resolution[0] = 1.0f / float(std::max(ao_width, 1u));
  out.inv_resolution[1] = 1.0f / float(std::max(ao_height, 1u));
  const float half = 0.5f * float(ao_height);
  // Inside a frame proj11 scales the half height: ao_height 720 and proj11 1.732 give 360 × 1.732
  // ≈ 623.5. The 0.0001 floor keeps it positive when proj11 is zero. Outside a frame it stays 360.
  out.proj_scale = proj11 ? std::max(half * std::abs(*proj11), 0.0001f) : half;
  return out;
}

// Only these three fields are kept on SceneSsao; the rest of the settings block keeps its struct
// defaults each time it is built.
void clamp_ssao_parameters(SceneSsao& ssao, float radius, float intensity, float bias) {
  ssao.radius = max_or_low(radius, 0.05f);
  ssao.intensity = max_or_low(intensity, 0.0f);
  ssao.bias = max_or_low(bias, 0.0f);
}

namespace {

// Requires s.slots.ssao to be set. The same 40-byte block goes to both the kernel's and the blur's
// settings buffers, so they never disagree.
void write_settings(const Scene& s, const SsaoSettings& settings) {
  const SceneSsao& ssao = *s.slots.ssao;
  gpu::write_buffer(s.queue.get(), ssao.settings_buffer.get(), 0, &settings, sizeof settings);
  gpu::write_buffer(s.queue.get(), ssao.blur_settings_buffer.get(), 0, &settings, sizeof settings);
}

}  // namespace

void write_ssao_settings(const Scene& s) {
  write_settings(s, build_ssao_settings(*s.slots.ssao, s.ssao_targets.ao_width, s.ssao_targets.ao_height,
                                        std::nullopt));
}

gpu::Expected<std::shared_ptr<SceneSsao>> create_scene_ssao(const Scene& s) {
  gpu::PipelineCache& cache = *s.cache;
  const WGPUDevice d = s.device.get();
  // On any early error return below, `out` is released with whatever it holds so far, and the
  // caller gets only the error.
  auto out = std::make_shared<SceneSsao>();
  SceneSsao& r = *out;

  // The camera chunk is prepended so that every entry point below compiles from this one module.
  const std::string source = shaders::assemble_sources({"screen_space/camera.chunk.wgsl", "scene/ssao.compute.wgsl"});
  auto module = cache.shader_module({"ssao-compute", source});
  if (!module) return module.error();
  struct LayoutSlot {
    gpu::BindGroupLayout& slot;
    gpu::BindGroupLayoutKey key;
  } layouts[] = {
      {r.ssao_layout,
       {"ssao_bind_group_layout",
        {texture_entry(0), texture_entry(1), texture_entry(2), texture_entry(3),
         {.binding = 4, .visibility = kCs, .sampler = WGPUSamplerBindingType_NonFiltering},
         storage_entry(5, WGPUTextureFormat_R32Float), uniform_entry(6), uniform_entry(7)}}},
      {r.output_layout, {"ssao_output_bind_group_layout_dummy", {}}},
      {r.blur_layout,
       {"ssao_blur_bind_group_layout",
        {texture_entry(0), storage_entry(1, WGPUTextureFormat_R32Float), uniform_entry(2), texture_entry(3)}}},
      {r.composite_layout,
       {"ssao_composite_bind_group_layout",
        {texture_entry(0), storage_entry(1, kColorFormat), texture_entry(2), uniform_entry(3)}}},
      {r.depth_layout,
       {"ssao_depth_bind_group_layout", {texture_entry(0), storage_entry(1, WGPUTextureFormat_R32Float)}}},
  };
  // Each layout is fetched from the cache and moved into its SceneSsao member through the
  // reference in its slot, stopping at the first failure.
  for (LayoutSlot& l : layouts) {
    auto made = cache.bind_group_layout(l.key);
    if (!made) return made.error();
    l.slot = std::move(made).value();
  }
  struct PipelineSlot {
    gpu::ComputePipeline& slot;
    const char *layout_label, *label;
    WGPUBindGroupLayout group;
    const char* entry;
  } pipelines[] = {
      {r.ssao_pipeline, "ssao-pipeline-layout", "ssao-pipeline", r.ssao_layout.get(), "cs_ssao"},
      {r.blur_pipeline, "ssao-blur-pipeline-layout", "ssao-blur-pipeline", r.ssao_layout.get(), "cs_ssao"},
      {r.composite_pipeline, "ssao-composite-pipeline-layout", "ssao-composite-pipeline", r.composite_layout.get(),
       "cs_ssao_composite"},
      {r.depth_pipeline, "ssao-depth-pipeline-layout", "ssao-depth-pipeline", r.depth_layout.get(),
       "cs_ssao_linear_depth"},
  };
  // Every pipeline reuses the one shader module and differs only in its layout and its entry
  // point.
  for (PipelineSlot& p : pipelines) {
    auto made = compute(cache, module->get(), p.layout_label, p.label, p.group, p.entry);
    if (!made) return made.error();
    p.slot = std::move(made).value();
  }

  const WGPUFilterMode linear = WGPUFilterMode_Linear;
  // Both samplers filter linearly in magnification, minification and mips.
  for (auto [slot, label] :
       {std::pair{&r.ao_sampler, "ssao-sampler"}, std::pair{&r.blur_sampler, "ssao-blur-sampler"}}) {
    auto made = cache.sampler({.label = label, .mag_filter = linear, .min_filter = linear,
                               .mipmap_filter = WGPUMipmapFilterMode_Linear});
    if (!made) return made.error();
    *slot = std::move(made).value();
  }
  // The settings buffers hold 40 bytes each and the view-params buffer 352. All three are uniform
  // and copy-destination, so they can be rewritten by queue writes each frame.
  for (auto [slot, label, size] : {std::tuple{&r.settings_buffer, "ssao-settings", sizeof(SsaoSettings)},
                                   std::tuple{&r.blur_settings_buffer, "ssao-blur-settings", sizeof(SsaoSettings)},
                                   std::tuple{&r.view_params_buffer, "ssao-view-params", sizeof(SsaoCameraParams)}}) {
    auto made = gpu::create_buffer(d, label, size, kUniformUsage);
    if (!made) return made.error();
    *slot = std::move(made).value();
  }

  const std::array<uint8_t, 64> noise = ssao_noise_texels();
  // A 4 x 4 texture taking the 64 noise bytes. It needs CopyDst for the upload just below and
  // TextureBinding for the kernel.
  if (auto ok = make_texture_and_view(d, {.label = "ssao-noise", .width = 4, .height = 4,
                                .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding},
                            r.noise_texture, r.noise_view);
      !ok)
    return ok.error();
  // 16 is the bytes per row: four texels of four bytes each.
  if (auto ok = gpu::write_texture_2d(d, s.queue.get(), r.noise_texture.get(), noise.data(), noise.size(), 16, 4, 4);
      !ok)
    return ok.error();
  // Repeat addressing lets the 4 x 4 tile cover the whole screen when it is sampled with scaled
  // coordinates.
  auto noise_sampler = cache.sampler({.label = "ssao-noise-sampler", .address_u = WGPUAddressMode_Repeat,
                                      .address_v = WGPUAddressMode_Repeat});
  if (!noise_sampler) return noise_sampler.error();
  r.noise_sampler = std::move(noise_sampler).value();

  // Sized to the Scene, not to the AO targets. StorageBinding lets the depth pass write it and
  // TextureBinding lets the kernel read it.
  if (auto ok = make_texture_and_view(d, {.label = "ssao-depth", .width = s.width, .height = s.height,
                                .format = WGPUTextureFormat_R32Float,
                                .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
                                         WGPUTextureUsage_StorageBinding},
                            r.linear_depth_texture, r.linear_depth_view);
      !ok)
    return ok.error();
  // Needs CopyDst because record_scene_ssao fills it each frame by a copy from scene-color.
  if (auto ok = make_texture_and_view(d, {.label = "ssao-color-input", .width = s.width, .height = s.height,
                                .format = kColorFormat,
                                .usage = WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding},
                            r.color_copy_texture, r.color_copy_view);
      !ok)
    return ok.error();
  return out;
}

gpu::Status record_scene_ssao(Scene& s, WGPUCommandEncoder encoder) {
  SceneSsao& r = *s.slots.ssao;
  const WGPUDevice d = s.device.get();
  const uint32_t w = s.ssao_targets.ao_width, h = s.ssao_targets.ao_height;
  // proj[5] is the projection's y scale, so the per-frame block gets the frame form of proj_scale.
  write_settings(s, build_ssao_settings(r, w, h, s.proj[5]));

  // Value-initialised, so the previous view-projection, frame index and jitter stay zero.
  SsaoCameraParams camera{};
  const Mat4 inv_view = mat4_inverse(s.view), inv_proj = mat4_inverse(s.proj);
  std::memcpy(camera.view_matrix, s.view.data(), 64);
  std::memcpy(camera.inv_view_matrix, inv_view.data(), 64);
  std::memcpy(camera.proj_matrix, s.proj.data(), 64);
  std::memcpy(camera.inv_proj_matrix, inv_proj.data(), 64);
  // Takes elements 12 to 14 of the inverse view, its translation in a column-major layout, as the
  // camera position.
  for (int i = 0; i < 3; ++i) camera.camera_pos[i] = inv_view[12 + i];
  gpu::write_buffer(s.queue.get(), r.view_params_buffer.get(), 0, &camera, sizeof camera);

  // The bind groups and the colour storage view are created anew on every call, so they always
  // reference the current targets.
  const WGPUBindGroupEntry depth_entries[] = {gpu::view_binding(0, s.targets.normal_view.get()),
                                              gpu::view_binding(1, r.linear_depth_view.get())};
  auto depth_group = gpu::create_bind_group(d, "ssao-depth-bind-group", r.depth_layout.get(), depth_entries);
  if (!depth_group) return depth_group.error();
  const WGPUBindGroupEntry ssao_entries[] = {
      gpu::view_binding(0, r.linear_depth_view.get()), gpu::view_binding(1, r.linear_depth_view.get()),
      gpu::view_binding(2, s.targets.normal_view.get()), gpu::view_binding(3, r.noise_view.get()),
      gpu::sampler_binding(4, r.noise_sampler.get()),   gpu::view_binding(5, s.ssao_targets.ao_view.get()),
      gpu::buffer_binding(6, r.settings_buffer.get()),   gpu::buffer_binding(7, r.view_params_buffer.get())};
  auto ssao_group = gpu::create_bind_group(d, "ssao-bind-group", r.ssao_layout.get(), ssao_entries);
  if (!ssao_group) return ssao_group.error();
  auto storage_view = gpu::create_view(s.targets.color_texture.get(), "scene-color-storage");
  if (!storage_view) return storage_view.error();
  const WGPUBindGroupEntry composite_entries[] = {
      gpu::view_binding(0, r.color_copy_view.get()), gpu::view_binding(1, storage_view->get()),
      gpu::view_binding(2, s.ssao_targets.ao_view.get()), gpu::buffer_binding(3, r.settings_buffer.get())};
  auto composite_group =
      gpu::create_bind_group(d, "ssao-composite-bind_group", r.composite_layout.get(), composite_entries);
  if (!composite_group) return composite_group.error();

  // The depth pass runs at the full Scene size, while the kernel and composite below use the AO
  // target size.
  dispatch(encoder, "ssao-depth-pass", r.depth_pipeline.get(), depth_group->get(), s.width, s.height);
  dispatch(encoder, "ssao-compute-pass", r.ssao_pipeline.get(), ssao_group->get(), w, h);
  // The composite reads a snapshot of scene-color while it writes scene-color as storage, so the
  // copy must come after the kernel and before the composite. Zeroed copy info means mip 0 at
  // origin 0.
  WGPUTexelCopyTextureInfo from{}, to{};
  from.texture = s.targets.color_texture.get();
  to.texture = r.color_copy_texture.get();
  const WGPUExtent3D extent{s.width, s.height, 1};
  wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
  dispatch(encoder, "ssao-composite-pass", r.composite_pipeline.get(), composite_group->get(), w, h);
  return {};
}

}  // namespace mervane::scene
