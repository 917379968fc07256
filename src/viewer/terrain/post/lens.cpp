/*
 * Sets up and records the terrain viewer's lens post pass: distortion, chromatic aberration and
 * vignette. lens_values turns the settings into a LensValues, and lens_uniforms packs that with
 * the frame size into the uniform block. create_post_process_pass builds the full-screen pipeline
 * and sampler for a colour format. apply_post_process records one draw from an input view to an
 * output view, with a fresh uniform buffer on each call. lens_active tells whether the settings
 * change anything.
 */
#include "viewer/terrain/post/lens.hpp"

#include <cmath>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"

namespace mervane::viewer::terrain_scene {

LensValues lens_values(const LensEffectsSettings& s) {
  return {s.distortion, s.chromatic_aberration, s.vignette_strength, s.vignette_radius, s.vignette_softness};
}

// Distortion counts in either sign, while aberration and vignette count only above 0.001. Enabled
// with distortion -0.2 and the rest 0 is active; enabled with all three at 0.0005 is not.
bool lens_active(const LensEffectsSettings& s) {
  return s.enabled && (std::abs(s.distortion) > 0.001f || s.chromatic_aberration > 0.001f ||
                       s.vignette_strength > 0.001f);
}

LensUniforms lens_uniforms(uint32_t width, uint32_t height, const LensValues& v) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Three vec4 rows: the frame size and its reciprocals; then distortion, aberration, vignette
  // strength and radius; then softness padded with zeros. A 1280x720 frame gives {1280, 720,
  // 1/1280, 1/720}.
  return {{w, h, 1.0f / w, 1.0f / h},
          {v.distortion, v.chromatic_aberration, v.vignette_strength, v.vignette_radius},
          {v.vignette_softness, 0.0f, 0.0f, 0.0f}};
}

Result<PostProcessPass, std::string> create_post_process_pass(gpu::PipelineCache& cache, const gpu::Device& device,
                                                             WGPUTextureFormat format) {
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  // Same layout shape as depth of field minus the depth view: colour texture at 0, filtering
  // sampler at 1, uniform block at 2. This matches the entries apply_post_process builds.
  auto made = fullscreen_pipeline(
      cache, {.bind_group_layout_label = "post_process.bind_group_layout",
              .entries = {{.binding = 0, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
                          {.binding = 1, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Filtering},
                          {.binding = 2, .visibility = kFragment, .buffer = WGPUBufferBindingType_Uniform}},
              .pipeline_layout_label = "post_process.pipeline_layout",
              .shader_label = "post_process.shader",
              .shader_file = "viewer/post_lens.screen.wgsl",
              .pipeline_label = "post_process.pipeline",
              .format = format});
  if (!made) return made.error();
  auto sampler = cache.sampler(clamp_sampler_key("post_process.sampler", WGPUFilterMode_Linear));
  if (!sampler) return sampler.error().message;
  // The pass records the format it was built for, and its last member starts empty.
  return PostProcessPass{device.clone(), std::move(made->layout), std::move(made->pipeline), std::move(*sampler),
                         format, std::nullopt};
}

Result<void, std::string> apply_post_process(const PostProcessPass& pass, WGPUCommandEncoder encoder,
                                             WGPUTextureView input, WGPUTextureView output, uint32_t width,
                                             uint32_t height, const LensValues& values, bool load) {
  const LensUniforms block = lens_uniforms(width, height, values);
  // Each call gets a new buffer and bind group, so applying the pass more than once in one encoder
  // keeps each draw's uniforms separate.
  auto uniforms = pass_uniforms(pass.device.get(), "post_process.uniforms", &block, sizeof block);
  if (!uniforms) return uniforms.error();
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, input), gpu::sampler_binding(1, pass.sampler.get()),
                                        gpu::buffer_binding(2, uniforms->get())};
  auto group = gpu::create_bind_group(pass.device.get(), "post_process.bind_group", pass.bind_group_layout.get(),
                                      entries);
  if (!group) return group.error().message;
  // `load` keeps the output's current contents instead of clearing it to opaque black before the
  // draw.
  record_fullscreen_pass(encoder, "post_process.render_pass", output, pass.pipeline.get(), group->get(), load);
  return {};
}

}  // namespace mervane::viewer::terrain_scene
