/*
 * Builds and records the motion-blur resolve. create_motion_blur_resolve asks the pipeline cache
 * for a full-screen pipeline with three fragment bindings (the accumulation texture, a linear
 * clamp sampler and a uniform block) and bundles it with its own device handle.
 * resolve_motion_blur then fills a fresh uniform block with the screen size and sample count,
 * binds it beside the accumulation view and records one full-screen pass into the output. The
 * resolve has to be made for the output's format before any resolve is recorded.
 */
#include "viewer/terrain/post/motion_blur.hpp"

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "viewer/terrain/post/fullscreen.hpp"

namespace mervane::viewer::terrain_scene {

Result<MotionBlurResolve, std::string> create_motion_blur_resolve(gpu::PipelineCache& cache,
                                                                 const gpu::Device& device,
                                                                 WGPUTextureFormat format) {
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  // Bindings 0, 1 and 2 here must match, in slot and kind, the three entries resolve_motion_blur
  // builds for each pass.
  auto made = fullscreen_pipeline(
      cache, {.bind_group_layout_label = "motion_blur.bind_group_layout",
              .entries = {{.binding = 0, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
                          {.binding = 1, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Filtering},
                          {.binding = 2, .visibility = kFragment, .buffer = WGPUBufferBindingType_Uniform}},
              .pipeline_layout_label = "motion_blur.pipeline_layout",
              .shader_label = "motion_blur.shader",
              .shader_file = "viewer/post_motion_blur.screen.wgsl",
              .pipeline_label = "motion_blur.resolve_pipeline",
              .fragment_entry = "fs_resolve",
              .format = format});
  // The pipeline helper already yields a string error; the cache's sampler error carries it in
  // `.message`.
  if (!made) return made.error();
  auto sampler = cache.sampler(clamp_sampler_key("motion_blur.sampler", WGPUFilterMode_Linear));
  if (!sampler) return sampler.error().message;
  // The device is cloned so that the resolve keeps its own handle; the layout and pipeline are
  // moved out of the cache result.
  return MotionBlurResolve{device.clone(), std::move(made->layout), std::move(made->pipeline), std::move(*sampler)};
}

Result<void, std::string> resolve_motion_blur(const MotionBlurResolve& resolve, WGPUCommandEncoder encoder,
                                              WGPUTextureView accumulation, WGPUTextureView output, uint32_t width,
                                              uint32_t height, uint32_t sample_count) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // For 1920x1080 the first vector is {1920, 1080, 1/1920, 1/1080}; the sample count goes into x
  // of the second as a float, and a count of 0 is written unchanged.
  const MotionBlurUniforms block{{w, h, 1.0f / w, 1.0f / h}, {static_cast<float>(sample_count), 0, 0, 0}};
  // Each call makes its own uniform buffer, so two resolves recorded into one encoder do not share
  // a block.
  auto uniforms = pass_uniforms(resolve.device.get(), "motion_blur.uniforms", &block, sizeof block);
  if (!uniforms) return uniforms.error();
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, accumulation),
                                        gpu::sampler_binding(1, resolve.sampler.get()),
                                        gpu::buffer_binding(2, uniforms->get())};
  auto group = gpu::create_bind_group(resolve.device.get(), "motion_blur.resolve_bind_group",
                                      resolve.bind_group_layout.get(), entries);
  if (!group) return group.error().message;
  record_fullscreen_pass(encoder, "motion_blur.resolve_pass", output, resolve.pipeline.get(), group->get());
  return {};
}

}  // namespace mervane::viewer::terrain_scene
