/*
 * Sets up order-independent transparency for a Scene. It holds the quality table, the parsing and
 * naming of modes and qualities, the mode and quality setters, and the renderer factory. create
 * checks the adapter for dual-source blending, then builds the accumulation and compose shaders,
 * two uniform buffers, the layouts, a sampler, the compose pipeline and three screen-size targets.
 * configure_oit and set_oit_mode keep compose_uniforms.use_dual_source in step with enabled, mode
 * and support, and oit_mode_name reads the same state. The setters change only the CPU copies of
 * the uniforms; nothing in this file writes them to the buffers after create.
 */
#include "scene/dual_source_oit.hpp"

#include <string>

#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "vector/programs.hpp"

namespace mervane::scene {

// Each row holds alpha_correction, depth_weight_scale, max_fragments and premultiply_factor,
// indexed by the enum value; for example High gives 1.2, 1.5, 16 and 1. Only the four declared
// qualities have a row.
DualSourceOITUniforms oit_quality_uniforms(OitQuality q) {
  constexpr DualSourceOITUniforms kTable[] = {
      {1.0f, 0.5f, 4.0f, 1.0f}, {1.1f, 1.0f, 8.0f, 1.0f}, {1.2f, 1.5f, 16.0f, 1.0f}, {1.3f, 2.0f, 32.0f, 1.0f}};
  return kTable[static_cast<uint32_t>(q)];
}

// Names must match exactly. "disabled" is accepted only when allow_disabled is true, and any other
// name gives nullopt.
std::optional<OitMode> oit_mode_code(std::string_view name, bool allow_disabled) {
  if (name == "dual_source") return OitMode::DualSource;
  if (name == "wboit_fallback") return OitMode::WboitFallback;
  if (name == "automatic") return OitMode::Automatic;
  if (allow_disabled && name == "disabled") return OitMode::Disabled;
  return std::nullopt;
}

namespace {
// Indexed by the OitQuality value, and shared by oit_quality_code and oit_quality_name, so a name
// parsed here maps back to the same string.
constexpr std::string_view kQualityNames[] = {"low", "medium", "high", "ultra"};
}  // namespace

std::optional<OitQuality> oit_quality_code(std::string_view name) {
  for (uint32_t i = 0; i < 4; ++i)
    if (kQualityNames[i] == name) return static_cast<OitQuality>(i);
  return std::nullopt;
}

std::string_view oit_quality_name(OitQuality q) { return kQualityNames[static_cast<uint32_t>(q)]; }

// Automatic counts as dual source whenever the device supports it, and without support every mode
// gives false. enabled is not consulted here, so callers that care check it themselves.
bool oit_uses_dual_source(const DualSourceOITRenderer& r) {
  return r.supported && (r.mode == OitMode::DualSource || r.mode == OitMode::Automatic);
}

void configure_oit(DualSourceOITRenderer& r, OitMode mode, OitQuality quality) {
  // enabled is set before the flag is worked out. Because of that, the flag depends only on the
  // mode and on support.
  r.enabled = true;
  r.mode = mode;
  set_oit_quality(r, quality);
  r.compose_uniforms.use_dual_source = oit_uses_dual_source(r) ? 1 : 0;
}

// Unlike configure_oit, this also requires enabled. A renderer that was never configured therefore
// keeps use_dual_source at 0 whatever mode is set.
void set_oit_mode(DualSourceOITRenderer& r, OitMode mode) {
  r.mode = mode;
  r.compose_uniforms.use_dual_source = r.enabled && oit_uses_dual_source(r) ? 1 : 0;
}

// Replaces all four accumulation values with the table row and leaves compose_uniforms untouched.
void set_oit_quality(DualSourceOITRenderer& r, OitQuality quality) {
  r.quality = quality;
  r.uniforms = oit_quality_uniforms(quality);
}

// For example, mode DualSource on an adapter without the feature reports "wboit_fallback", and
// Automatic reports whichever path the support check picks.
std::string_view oit_mode_name(const DualSourceOITRenderer& r) {
  if (!r.enabled || r.mode == OitMode::Disabled) return "disabled";
  return oit_uses_dual_source(r) ? "dual_source" : "wboit_fallback";
}

namespace {

struct Target {
  gpu::Texture texture;
  gpu::TextureView view;
};

// The texture can be a render attachment and can also be sampled later. Its view gets the same
// label, and a failure in either step returns that error.
gpu::Expected<Target> make_target(WGPUDevice device, const char* label, uint32_t width, uint32_t height,
                                  WGPUTextureFormat format) {
  auto texture = gpu::create_texture(device, {.label = label, .width = width, .height = height, .format = format,
                                              .usage = WGPUTextureUsage_TextureBinding |
                                                       WGPUTextureUsage_RenderAttachment});
  if (!texture) return texture.error();
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return view.error();
  return Target{std::move(texture).value(), std::move(view).value()};
}

}  // namespace

// Every member is assigned only after every step has succeeded, so a failure returns the error
// without a half-built renderer. enabled stays false and mode stays DualSource until a setter
// runs.
gpu::Expected<DualSourceOITRenderer> DualSourceOITRenderer::create(gpu::PipelineCache& cache, WGPUAdapter adapter,
                                                                   uint32_t width, uint32_t height,
                                                                   WGPUTextureFormat compose_format) {
  const WGPUDevice device = cache.device().get();
  DualSourceOITRenderer out;
  out.supported = gpu::adapter_has_feature(adapter, WGPUFeatureName_DualSourceBlending);
  auto shader = cache.shader_module(
      {"DualSourceOIT.Shader", std::string(shaders::source("scene/dual_source_oit.accumulate.wgsl"))});
  if (!shader) return shader.error();
  auto compose = cache.shader_module(
      {"DualSourceOIT.Compose",
       vector::assemble_program({"scene/dual_source_oit.compose.wgsl"})});
  if (!compose) return compose.error();
  const auto uniform_usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  // These equal the struct's defaults rather than any quality row, so the buffer and the uniforms
  // copy agree until set_oit_quality changes the copy.
  const DualSourceOITUniforms initial{1.0f, 1.0f, 8.0f, 1.0f};
  auto ubo = gpu::create_buffer_with_data(device, "DualSourceOIT.Uniforms", &initial, sizeof initial, uniform_usage);
  if (!ubo) return ubo.error();
  // Starts with use_dual_source 0, tone mapping mode 1 (Reinhard, per the field's comment),
  // exposure 0 and gamma 2.2.
  const DualSourceComposeUniforms compose_initial{0, 1, 0.0f, 2.2f};
  auto compose_ubo = gpu::create_buffer_with_data(device, "DualSourceOIT.ComposeUniforms", &compose_initial,
                                                  sizeof compose_initial, uniform_usage);
  if (!compose_ubo) return compose_ubo.error();
  constexpr WGPUShaderStage kFs = WGPUShaderStage_Fragment;
  auto layout = cache.bind_group_layout(
      {"DualSourceOIT.BindGroupLayout", {{.binding = 0, .visibility = kFs, .buffer = WGPUBufferBindingType_Uniform}}});
  if (!layout) return layout.error();
  // Binding 0 is the compose uniforms, bindings 1 to 4 are float textures and binding 5 is a
  // filtering sampler.
  gpu::BindGroupLayoutKey compose_key{"DualSourceOIT.ComposeBindGroupLayout",
                                      {{.binding = 0, .visibility = kFs, .buffer = WGPUBufferBindingType_Uniform}}};
  for (uint32_t b = 1; b <= 4; ++b)
    compose_key.entries.push_back({.binding = b, .visibility = kFs, .texture = WGPUTextureSampleType_Float});
  compose_key.entries.push_back({.binding = 5, .visibility = kFs, .sampler = WGPUSamplerBindingType_Filtering});
  auto compose_layout = cache.bind_group_layout(compose_key);
  if (!compose_layout) return compose_layout.error();
  auto sampler = cache.sampler({.label = "DualSourceOIT.Sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear});
  if (!sampler) return sampler.error();
  auto pipeline_layout = cache.pipeline_layout({"DualSourceOIT.ComposePipelineLayout", {compose_layout->get()}});
  if (!pipeline_layout) return pipeline_layout.error();
  // One and OneMinusSrcAlpha on both colour and alpha compose a premultiplied result over what is
  // already in the compose_format target.
  const gpu::Blend over{
      .color = {.src = WGPUBlendFactor_One, .dst = WGPUBlendFactor_OneMinusSrcAlpha},
      .alpha = {.src = WGPUBlendFactor_One, .dst = WGPUBlendFactor_OneMinusSrcAlpha},
  };
  auto pipeline = cache.render_pipeline({.label = "DualSourceOIT.ComposePipeline",
                                         .layout = pipeline_layout->get(),
                                         .vertex_module = compose->get(),
                                         .fragment_module = compose->get(),
                                         .targets = {{.format = compose_format, .blend = over}}});
  if (!pipeline) return pipeline.error();
  // Colour and the weighted colour accumulation use rgba16float, and the reveal accumulation needs
  // only one channel, so it uses r16float.
  auto color = make_target(device, "DualSourceOIT.ColorTexture", width, height, WGPUTextureFormat_RGBA16Float);
  if (!color) return color.error();
  auto accum = make_target(device, "DualSourceOIT.WBOITColorAccum", width, height, WGPUTextureFormat_RGBA16Float);
  if (!accum) return accum.error();
  auto reveal = make_target(device, "DualSourceOIT.WBOITRevealAccum", width, height, WGPUTextureFormat_R16Float);
  if (!reveal) return reveal.error();

  out.shader = std::move(shader).value();
  out.compose_shader = std::move(compose).value();
  out.uniform_buffer = std::move(ubo).value();
  out.compose_uniform_buffer = std::move(compose_ubo).value();
  out.bind_group_layout = std::move(layout).value();
  out.compose_bind_group_layout = std::move(compose_layout).value();
  out.sampler = std::move(sampler).value();
  out.compose_pipeline = std::move(pipeline).value();
  out.color_texture = std::move(color->texture);
  out.color_view = std::move(color->view);
  out.wboit_color_accum = std::move(accum->texture);
  out.wboit_color_view = std::move(accum->view);
  out.wboit_reveal_accum = std::move(reveal->texture);
  out.wboit_reveal_view = std::move(reveal->view);
  return out;
}

}  // namespace mervane::scene
