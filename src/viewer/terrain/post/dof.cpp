/*
 * Builds and records the terrain viewer's depth-of-field blur. dof_uniforms packs the settings
 * into the 64-byte block the shader reads, and dof_circle_of_confusion computes the blur radius
 * from that block on the CPU. init_dof_pass creates the full-screen pipeline and sampler once, and
 * ensure_dof_targets sizes the two colour targets. apply_dof then records two passes through
 * record_dof_pass: horizontal into the intermediate target, then vertical into the caller's
 * output.
 */
#include "viewer/terrain/post/dof.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

// Near is fixed at 1, the direction slot at 0 (horizontal) and the sensor height at 24 mm, while
// quality fills the taps-per-side slot. A 1920x1080 frame gives screen_dims {1920, 1080, 1/1920,
// 1/1080}.
DofUniforms dof_uniforms(const DofSettings& s, uint32_t width, uint32_t height, float far_plane) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {{w, h, 1.0f / w, 1.0f / h},
          {s.focus_distance, s.f_stop, s.focal_length, s.max_blur_radius},
          {1.0f, far_plane, 0.0f, static_cast<float>(s.quality)},
          {24.0f, s.blur_strength, s.tilt_pitch, s.tilt_yaw}};
}

namespace {

// Hermite smoothstep: x is mapped to t in [0, 1], then 3t^2 - 2t^3 is returned. With e0 0 and e1
// 1, x 0.5 gives 0.5 and x 0.25 gives 0.15625.
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace

float dof_circle_of_confusion(const DofUniforms& u, float depth, std::array<float, 2> c) {
  const float near = u.dof_params2[0], far = u.dof_params2[1];
  // Turns a [0, 1] depth-buffer value back into view distance: depth 0 gives near and 1 gives far.
  // With near 1 and far 10000, depth 0.5 gives 10000 / 5000.5, about 2.
  const float z = near * far / (far - depth * (far - near));
  const float pitch = u.camera_params[2], yaw = u.camera_params[3];
  // Tilt is on when either angle exceeds 0.001 in magnitude. The focus distance then varies with
  // the centred screen position and is kept at least 1.
  const bool tilt = std::abs(pitch) > 0.001f || std::abs(yaw) > 0.001f;
  const float F = u.dof_params[0];
  const float focus =
      tilt ? std::max(F + F * (c[1] * std::tan(pitch) + c[0] * std::tan(yaw)) * 0.5f, 1.0f) : F;
  // Focal length and sensor height are divided by 1000 to convert from millimetres. The f-stop is
  // floored at 1.4 and focus minus focal length at 0.001, so neither can divide by zero.
  const float f = u.dof_params[2] / 1000.0f, sensor = u.camera_params[0] / 1000.0f;
  const float aperture = f / std::max(u.dof_params[1], 1.4f);
  const float denominator = z * std::max(focus - f, 0.001f);
  // Thin-lens blur size on the sensor, scaled by frame height over sensor height into pixels, then
  // by the blur strength. With the default block on a 1080-row frame (focus 500, f/5.6, 50 mm,
  // strength 500), a point at z 1000 gets about 4.46e-7 x 1080 / 0.024 x 500, roughly 10 px, under
  // the 16 px cap.
  float coc = std::abs(aperture * f * (z - focus) / denominator) * u.screen_dims[1] / sensor;
  coc *= u.camera_params[1];
  // With tilt, the radius is replaced by the smoothstep of the distance from the tilted focal
  // line, times the maximum radius.
  if (tilt) coc = smoothstep(0.0f, 1.0f, std::abs(c[1] * std::sin(pitch) + c[0] * std::sin(yaw))) * u.dof_params[3];
  return std::clamp(coc, 0.0f, u.dof_params[3]);
}

Result<void, std::string> init_dof_pass(ViewerTerrainScene& scene) {
  // An existing pass is returned unchanged. The pass is written only after both the pipeline and
  // the sampler succeed.
  if (scene.dof_pass) return {};
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  auto made = fullscreen_pipeline(
      *scene.cache, {.bind_group_layout_label = "dof.bind_group_layout",
                     .entries = {{.binding = 0, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
                                 {.binding = 1, .visibility = kFragment, .texture = WGPUTextureSampleType_Depth},
                                 {.binding = 2, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Filtering},
                                 {.binding = 3, .visibility = kFragment, .buffer = WGPUBufferBindingType_Uniform}},
                     .pipeline_layout_label = "dof.pipeline_layout",
                     .shader_label = "dof.shader",
                     .shader_file = "viewer/post_dof.screen.wgsl",
                     .pipeline_label = "dof.pipeline",
                     .format = scene.color_format});
  if (!made) return made.error();
  auto sampler = scene.cache->sampler(clamp_sampler_key("dof.color_sampler", WGPUFilterMode_Linear));
  if (!sampler) return sampler.error().message;
  scene.dof_pass = DofPass{scene.device.clone(), std::move(made->layout), std::move(made->pipeline),
                           std::move(*sampler), std::nullopt, std::nullopt};
  print_line(stdout, "[terrain] DoF pass initialized");
  return {};
}

Result<void, std::string> ensure_dof_targets(DofPass& pass, uint32_t width, uint32_t height,
                                             WGPUTextureFormat format) {
  // The size is read from the input target only. Both targets are remade together, and neither is
  // assigned until both exist, so a failure keeps the old pair.
  if (pass.input && pass.intermediate && pass.input->width == width && pass.input->height == height) return {};
  auto input = create_post_target(pass.device.get(), "dof.input", width, height, format);
  if (!input) return input.error();
  auto intermediate = create_post_target(pass.device.get(), "dof.intermediate", width, height, format);
  if (!intermediate) return intermediate.error();
  pass.input = std::move(*input);
  pass.intermediate = std::move(*intermediate);
  return {};
}

Result<void, std::string> record_dof_pass(const DofPass& pass, WGPUCommandEncoder encoder, WGPUTextureView input,
                                          WGPUTextureView depth, WGPUTextureView output, const DofUniforms& block) {
  // The label tells the two buffers apart by the direction slot (below 0.5 means horizontal). Each
  // call makes its own buffer, so the two passes in one encoder never share uniforms.
  auto uniforms = pass_uniforms(pass.device.get(), block.dof_params2[2] < 0.5f ? "dof.uniforms_h" : "dof.uniforms_v",
                                &block, sizeof block);
  if (!uniforms) return uniforms.error();
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, input), gpu::view_binding(1, depth),
                                        gpu::sampler_binding(2, pass.color_sampler.get()),
                                        gpu::buffer_binding(3, uniforms->get())};
  auto group = gpu::create_bind_group(pass.device.get(), "dof.bind_group", pass.bind_group_layout.get(), entries);
  if (!group) return group.error().message;
  record_fullscreen_pass(encoder, "dof.render_pass", output, pass.pipeline.get(), group->get());
  return {};
}

Result<void, std::string> apply_dof(const DofPass& pass, WGPUCommandEncoder encoder, WGPUTextureView input,
                                    WGPUTextureView depth, WGPUTextureView output, const DofUniforms& horizontal) {
  // Only the intermediate target must exist here; input and output come from the caller.
  if (!pass.intermediate) return std::string("depth-of-field targets not allocated");
  DofUniforms vertical = horizontal;
  // The vertical block is a copy of the horizontal one with only the direction slot set to 1.
  vertical.dof_params2[2] = 1.0f;
  // If the horizontal pass fails, the vertical one is not recorded.
  if (auto st = record_dof_pass(pass, encoder, input, depth, pass.intermediate->view.get(), horizontal); !st)
    return st;
  return record_dof_pass(pass, encoder, pass.intermediate->view.get(), depth, output, vertical);
}

}  // namespace mervane::viewer::terrain_scene
