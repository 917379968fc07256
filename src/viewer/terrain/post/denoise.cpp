/*
 * Builds and runs the terrain viewer's A-trous denoiser on the GPU. init_denoise_pass creates two
 * compute pipelines through the scene's cache and stores them in the scene's DenoisePass: one
 * copies the colour target into an Rgba16Float storage texture, and the other does a single filter
 * step. ensure_denoise_targets must then size the input and the two ping-pong textures to the
 * frame. Only after that can run_denoise record the copy and the filter steps into the caller's
 * encoder. The two weight functions compute the filter's Gaussian similarity weights on the CPU.
 */
#include "viewer/terrain/post/denoise.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

// Gaussian falloff exp(-d^2 / (sigma^2 + 1e-5)). The 1e-5 keeps a sigma of 0 from dividing by zero
// and turns the weight into a near-step: d 0 gives 1, and d 0.01 gives exp(-10), about 4.5e-5.
// With sigma 0.5 and d 0.5 the weight is exp(-0.25 / 0.25001), about 0.368.
float denoise_color_weight(float dc, float sigma_color) {
  return std::exp(-(dc * dc) / (sigma_color * sigma_color + 1e-5f));
}

// Same falloff as the colour weight, applied to a depth difference, with the same 1e-5 guard.
float denoise_depth_weight(float dd, float sigma_depth) {
  return std::exp(-(dd * dd) / (sigma_depth * sigma_depth + 1e-5f));
}

namespace {

// Builds a compute pipeline with a one-group layout from the registry source for `file`. The first
// failing step's message is returned and later steps are skipped.
Result<gpu::ComputePipeline, std::string> compute_pipeline(gpu::PipelineCache& cache, WGPUBindGroupLayout group,
                                                           const char* layout_label, const char* shader_label,
                                                           std::string_view file, const char* pipeline_label) {
  auto module = cache.shader_module({shader_label, std::string(shaders::source(file))});
  if (!module) return module.error().message;
  auto layout = cache.pipeline_layout({layout_label, {group}});
  if (!layout) return layout.error().message;
  auto pipeline = cache.compute_pipeline({.label = pipeline_label, .layout = layout->get(), .module = module->get()});
  if (!pipeline) return pipeline.error().message;
  return std::move(*pipeline);
}

// Ceiling division for 8-wide workgroups, so edge pixels still get a group: 1920 gives 240, 1081
// gives (1081 + 7) / 8 = 136, and 0 gives 0.
constexpr uint32_t groups_of_8(uint32_t n) { return (n + 7) / 8; }

}  // namespace

Result<void, std::string> init_denoise_pass(ViewerTerrainScene& scene) {
  // An existing pass is returned unchanged. The scene field is written only after all four objects
  // exist, so a failure leaves no partial pass and the next call tries again.
  if (scene.denoise_pass) return {};
  constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
  // Binding 1 is the write-only Rgba16Float storage destination, shared by both layouts because
  // both pipelines write into a ping-pong texture.
  const gpu::LayoutEntry storage{.binding = 1,
                                 .visibility = kCompute,
                                 .storage_access = WGPUStorageTextureAccess_WriteOnly,
                                 .storage_format = WGPUTextureFormat_RGBA16Float};
  // Filter layout bindings match the entries run_denoise builds for each step: 0 is the source
  // texture, 1 the destination, 2 the depth view and 3 the per-step uniform block.
  auto group = scene.cache->bind_group_layout(
      {"denoise_bgl",
       {{.binding = 0, .visibility = kCompute, .texture = WGPUTextureSampleType_UnfilterableFloat},
        storage,
        {.binding = 2, .visibility = kCompute, .texture = WGPUTextureSampleType_Depth},
        {.binding = 3, .visibility = kCompute, .buffer = WGPUBufferBindingType_Uniform}}});
  if (!group) return group.error().message;
  auto pipeline = compute_pipeline(*scene.cache, group->get(), "denoise_pipeline_layout", "denoise_shader",
                                   "viewer/post_denoise.compute.wgsl", "denoise_pipeline");
  if (!pipeline) return pipeline.error();
  // The copy layout has only the source and the storage destination, with no depth or uniforms.
  auto input_group = scene.cache->bind_group_layout(
      {"denoise_input_bgl",
       {{.binding = 0, .visibility = kCompute, .texture = WGPUTextureSampleType_UnfilterableFloat}, storage}});
  if (!input_group) return input_group.error().message;
  auto input_pipeline = compute_pipeline(*scene.cache, input_group->get(), "denoise_input_pipeline_layout",
                                         "denoise_input_shader", "viewer/post_denoise_input.compute.wgsl",
                                         "denoise_input_pipeline");
  if (!input_pipeline) return input_pipeline.error();
  scene.denoise_pass = DenoisePass{scene.device.clone(), std::move(*group), std::move(*pipeline),
                                   std::move(*input_group), std::move(*input_pipeline)};
  print_line(stdout, "[terrain] Denoise pass initialized");
  return {};
}

Result<void, std::string> ensure_denoise_targets(DenoisePass& pass, uint32_t width, uint32_t height,
                                                 WGPUTextureFormat format) {
  // Only the size is compared. b is not checked because it is set together with a below, and the
  // input's format is not compared.
  if (pass.a && pass.input && pass.width == width && pass.height == height) return {};
  // The input takes the caller's format with texture-binding and render-attachment usage, so the
  // main pass can draw into it and the copy can read it.
  auto input = create_post_target(pass.device.get(), "denoise_input", width, height, format);
  if (!input) return input.error();
  auto ping_pong = [&]() -> Result<PingPong, std::string> {
    // Both layouts bind the destination as Rgba16Float storage, so the ping-pong textures need
    // that format and storage usage.
    auto texture = gpu::create_texture(pass.device.get(),
                                       {.label = "denoise_pingpong",
                                        .width = width,
                                        .height = height,
                                        .format = WGPUTextureFormat_RGBA16Float,
                                        .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                                 WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding});
    if (!texture) return texture.error().message;
    auto view = gpu::create_view(texture->get(), "denoise_pingpong");
    if (!view) return view.error().message;
    return PingPong{std::move(*texture), std::move(*view)};
  };
  auto a = ping_pong();
  if (!a) return a.error();
  auto b = ping_pong();
  if (!b) return b.error();
  // Nothing is assigned until all three textures exist, so a failure keeps the previous targets
  // and size.
  pass.input = std::move(*input);
  pass.a = std::move(*a);
  pass.b = std::move(*b);
  pass.width = width;
  pass.height = height;
  return {};
}

Result<WGPUTextureView, std::string> run_denoise(const DenoisePass& pass, WGPUCommandEncoder encoder,
                                                 WGPUTextureView depth, const DenoiseSettings& settings) {
  // Fails without recording anything if the targets have not been made or no depth view is given.
  if (!pass.input || !pass.a || !pass.b || !depth) return std::string("denoise targets not allocated");
  const WGPUDevice device = pass.device.get();
  const WGPUBindGroupEntry copy_entries[] = {gpu::view_binding(0, pass.input->view.get()),
                                             gpu::view_binding(1, pass.a->view.get())};
  auto copy = gpu::create_bind_group(device, "denoise_input_bg", pass.input_layout.get(), copy_entries);
  if (!copy) return copy.error().message;
  // The copy converts the scene-format input into A, so every filter step reads and writes
  // Rgba16Float. There is one group per 8x8 tile.
  gpu::record_compute_pass(encoder, "denoise_input_pass", pass.input_pipeline.get(), copy->get(),
                           groups_of_8(pass.width), groups_of_8(pass.height));
  WGPUTextureView input = pass.a->view.get(), output = pass.b->view.get();
  // Settings above kMaxDenoiseIterations are capped, which keeps the step width at most 1 << 7 =
  // 128 texels.
  const uint32_t iterations = std::min(settings.iterations, kMaxDenoiseIterations);
  // A zero width skips every filter step, so the result is A holding the plain copy.
  for (uint32_t i = 0; i < iterations && pass.width > 0; ++i) {
    // The step width doubles each iteration: 1, 2, 4, 8. sigma_normal and sigma_depth keep their
    // defaults of 0.1; only the size, the step and the colour sigma vary.
    const DenoiseUniforms block{.width = static_cast<float>(pass.width),
                                .height = static_cast<float>(pass.height),
                                .step_width = static_cast<float>(1u << i),
                                .sigma_color = settings.sigma_color};
    // Each step gets a fresh buffer and bind group, because all steps are recorded into one
    // encoder and each needs its own step width.
    auto uniforms = pass_uniforms(device, "temp_denoise_uniform", &block, sizeof block);
    if (!uniforms) return uniforms.error();
    const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, input), gpu::view_binding(1, output),
                                          gpu::view_binding(2, depth), gpu::buffer_binding(3, uniforms->get())};
    auto group = gpu::create_bind_group(device, "denoise_bg", pass.bind_group_layout.get(), entries);
    if (!group) return group.error().message;
    gpu::record_compute_pass(encoder, "denoise_pass", pass.pipeline.get(), group->get(), groups_of_8(pass.width),
                             groups_of_8(pass.height));
    // The swap makes this step's output the next step's input, so after the loop `input` names the
    // last target written. For example, three steps go A to B, B to A, A to B and return B; zero
    // steps return A.
    std::swap(input, output);
  }
  return input;
}

}  // namespace mervane::viewer::terrain_scene
