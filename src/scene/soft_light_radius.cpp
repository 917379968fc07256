/*
 * Turns falloff names and named presets into soft-light uniform records, clamps the editable
 * fields, tests whether a point is within the light's reach, and builds and draws the GPU
 * renderer. `create` compiles one shader from the shared fullscreen chunk plus the lighting
 * source. It then makes three bind group layouts and three additively blended pipelines for RGBA8
 * sRGB targets, and uploads the current uniforms into a buffer. `render` rewrites that buffer from
 * `uniforms` on every call, then draws with the single-light pipeline only once `bind_group` is
 * set.
 */
#include "scene/soft_light_radius.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/finite.hpp"
#include "shaders/registry.hpp"

namespace mervane::scene {

// The code is the position in the list (linear 0, quadratic 1, cubic 2, exponential 3). Matching
// is exact, so a differently cased or unknown name gives nullopt.
std::optional<uint32_t> falloff_mode_code(std::string_view name) {
  static constexpr std::string_view kNames[] = {"linear", "quadratic", "cubic", "exponential"};
  for (uint32_t i = 0; i < 4; ++i)
    if (kNames[i] == name) return i;
  return std::nullopt;
}

// Every preset puts the light on the y axis at its height and turns it on. Its mode uses the
// falloff_mode_code numbering, so spotlight's 3 is exponential. Fields not named in the
// initializer keep their defaults.
std::optional<SoftLightRadiusUniforms> soft_light_preset(std::string_view name) {
  struct Preset {
    std::string_view name;
    float height, intensity, inner, outer, exponent, edge;
    std::array<float, 3> color;
    uint32_t mode;
    float shadow_softness;
  };
  static constexpr Preset kPresets[] = {
      {"spotlight", 15, 2.0f, 2, 15, 4.0f, 0.2f, {1.0f, 1.0f, 0.9f}, 3, 0.1f},
      {"area_light", 8, 1.5f, 8, 25, 1.5f, 3.0f, {1.0f, 0.95f, 0.9f}, 1, 0.8f},
      {"ambient_light", 20, 0.8f, 15, 50, 1.0f, 5.0f, {0.9f, 0.95f, 1.0f}, 0, 1.0f},
      {"candle", 2, 1.2f, 1, 8, 3.0f, 0.5f, {1.0f, 0.7f, 0.4f}, 2, 0.3f},
      {"street_lamp", 12, 1.8f, 5, 30, 2.5f, 2.0f, {1.0f, 0.9f, 0.7f}, 1, 0.6f},
  };
  for (const Preset& p : kPresets)
    if (p.name == name)
      return SoftLightRadiusUniforms{.light_position = {0.0f, p.height, 0.0f},
                                     .light_intensity = p.intensity,
                                     .inner_radius = p.inner,
                                     .outer_radius = p.outer,
                                     .falloff_exponent = p.exponent,
                                     .edge_softness = p.edge,
                                     .light_color = p.color,
                                     .enabled = 1.0f,
                                     .falloff_mode = p.mode,
                                     .shadow_softness = p.shadow_softness};
  return std::nullopt;
}

void set_inner_radius(SoftLightRadiusUniforms& u, float radius) { u.inner_radius = max_or_low(radius, 0.0f); }
void set_outer_radius(SoftLightRadiusUniforms& u, float radius) {
  // The lower bound is read from the inner radius at the time of the call. Setting the inner
  // radius afterwards does not re-check the outer radius, so call set_inner_radius first.
  u.outer_radius = max_or_low(radius, u.inner_radius + 0.1f);
}
float clamp_falloff_exponent(float v) { return max_or_low(v, 0.1f); }
float clamp_edge_softness(float v) { return max_or_low(v, 0.0f); }
// NaN becomes 0 and other values are limited to 0..2, so 3.5 gives 2 and -1 gives 0.
float clamp_shadow_softness(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 2.0f); }

// The spotlight preset, for example, reaches 15 + 0.2 = 15.2.
float effective_range(const SoftLightRadiusUniforms& u) { return u.outer_radius + u.edge_softness; }

// Compares squared distances, so no square root is needed, and a point exactly on the boundary
// counts as affected. Spotlight at (0,15,0) against the origin gives 225 <= 231.04, so the result
// is true.
bool affects_point(const SoftLightRadiusUniforms& u, const std::array<float, 3>& p) {
  const float dx = p[0] - u.light_position[0], dy = p[1] - u.light_position[1], dz = p[2] - u.light_position[2];
  const float r = effective_range(u);
  return r * r >= dx * dx + dy * dy + dz * dz;
}

gpu::Expected<SoftLightRadiusRenderer> SoftLightRadiusRenderer::create(gpu::PipelineCache& cache) {
  SoftLightRadiusRenderer out;
  // The newline keeps the last line of the chunk apart from the first line of the lighting source.
  const std::string source = std::string(shaders::source("scene/fullscreen.chunk.wgsl")) + "\n" +
                             std::string(shaders::source("scene/soft_light_radius.lighting.wgsl"));
  auto module = cache.shader_module({"soft_light_radius_shader", source});
  if (!module) return module.error();
  constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;
  auto group0 = cache.bind_group_layout(
      {"soft_light_radius_bind_group_layout",
       {{.binding = 0, .visibility = kFs, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 2, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!group0) return group0.error();
  // The many-light and soft-shadow entry points read groups 1 and 2 as well.
  auto group1 = cache.bind_group_layout(
      {"soft_light_radius_lights_layout",
       {{.binding = 0, .visibility = kFs, .buffer = WGPUBufferBindingType_ReadOnlyStorage}}});
  if (!group1) return group1.error();
  auto group2 = cache.bind_group_layout(
      {"soft_light_radius_shadow_layout",
       {{.binding = 0, .visibility = kFs, .texture = WGPUTextureSampleType_Float},
        {.binding = 1, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!group2) return group2.error();
  // The single-light pipeline uses only group 0, while the many-light and soft-shadow pipelines
  // take all three groups in order.
  auto layout = cache.pipeline_layout({"soft_light_radius_pipeline_layout", {group0->get()}});
  if (!layout) return layout.error();
  auto full_layout = cache.pipeline_layout(
      {"soft_light_radius_full_pipeline_layout", {group0->get(), group1->get(), group2->get()}});
  if (!full_layout) return full_layout.error();

  // One-plus-one blending adds this pass's light onto what the target already holds, for both
  // colour and alpha.
  const gpu::Blend add{.color = {.src = WGPUBlendFactor_One, .dst = WGPUBlendFactor_One},
                       .alpha = {.src = WGPUBlendFactor_One, .dst = WGPUBlendFactor_One}};
  auto make = [&](const char* label, WGPUPipelineLayout l, const char* entry) {
    return cache.render_pipeline({.label = label,
                                  .layout = l,
                                  .vertex_module = module->get(),
                                  .fragment_module = module->get(),
                                  .fragment_entry = entry,
                                  .targets = {{.format = WGPUTextureFormat_RGBA8UnormSrgb, .blend = add}}});
  };
  auto single = make("soft_light_radius_pipeline", layout->get(), "fs_main");
  if (!single) return single.error();
  auto multiple = make("soft_light_radius_multiple_pipeline", full_layout->get(), "fs_multiple_lights");
  if (!multiple) return multiple.error();
  auto shadows = make("soft_light_radius_shadows_pipeline", full_layout->get(), "fs_soft_shadows");
  if (!shadows) return shadows.error();
  // The buffer starts with the default-constructed uniforms of `out`.
  auto ubo = gpu::create_buffer_with_data(cache.device().get(), "soft_light_radius_uniforms", &out.uniforms,
                                          sizeof out.uniforms, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!ubo) return ubo.error();

  // Members are moved in only after every step has succeeded, so any failure returns its error
  // without filling the renderer.
  out.pipeline = std::move(single).value();
  out.multiple_lights_pipeline = std::move(multiple).value();
  out.shadows_pipeline = std::move(shadows).value();
  out.bind_group_layout = std::move(group0).value();
  out.uniform_buffer = std::move(ubo).value();
  return out;
}

void SoftLightRadiusRenderer::render(WGPUQueue queue, WGPURenderPassEncoder pass) const {
  // The write comes before the bind-group check, so the buffer tracks `uniforms` even on calls
  // that draw nothing.
  gpu::write_buffer(queue, uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
  if (!bind_group) return;
  wgpuRenderPassEncoderSetPipeline(pass, pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, bind_group.get(), 0, nullptr);
  wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
}

}  // namespace mervane::scene
