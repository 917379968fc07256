#pragma once
// Order-independent transparency of a Scene: the accumulation shader, the
// composition pipeline, the three accumulation targets, the two uniform
// records and the mode and quality logic the queries report.
//
//   auto r = DualSourceOITRenderer::create(cache, adapter, 800, 600, WGPUTextureFormat_RGBA8UnormSrgb);
//   configure_oit(*r, OitMode::Automatic, OitQuality::Medium);
//   oit_mode_name(*r);   // "dual_source" when the device offers it
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"

namespace mervane::scene {

enum class OitMode : uint32_t { Disabled = 0, DualSource = 1, WboitFallback = 2, Automatic = 3 };
enum class OitQuality : uint32_t { Low = 0, Medium = 1, High = 2, Ultra = 3 };

struct DualSourceOITUniforms {
  float alpha_correction = 1.0f;
  float depth_weight_scale = 1.0f;
  float max_fragments = 8.0f;
  float premultiply_factor = 1.0f;
};
static_assert(sizeof(DualSourceOITUniforms) == 16);

struct DualSourceComposeUniforms {
  uint32_t use_dual_source = 0;
  uint32_t tone_mapping_mode = 1;  // 0 clamp, 1 Reinhard, 2 ACES approximation
  float exposure = 0.0f;
  float gamma = 2.2f;
};
static_assert(sizeof(DualSourceComposeUniforms) == 16);

DualSourceOITUniforms oit_quality_uniforms(OitQuality q);
// "dual_source", "wboit_fallback", "automatic" (and "disabled" when allowed).
std::optional<OitMode> oit_mode_code(std::string_view name, bool allow_disabled);
std::optional<OitQuality> oit_quality_code(std::string_view name);
std::string_view oit_quality_name(OitQuality q);

struct DualSourceOITStats {
  uint64_t counters[3] = {0, 0, 0};
  float values[3] = {0.0f, 0.0f, 0.0f};
};

struct DualSourceOITRenderer {
  gpu::ShaderModule shader;          // "DualSourceOIT.Shader"
  gpu::ShaderModule compose_shader;  // "DualSourceOIT.Compose"
  gpu::Buffer uniform_buffer;        // "DualSourceOIT.Uniforms"
  gpu::Buffer compose_uniform_buffer;  // "DualSourceOIT.ComposeUniforms"
  gpu::BindGroupLayout bind_group_layout, compose_bind_group_layout;
  gpu::Sampler sampler;
  gpu::RenderPipeline compose_pipeline;
  gpu::Texture color_texture, wboit_color_accum, wboit_reveal_accum;
  gpu::TextureView color_view, wboit_color_view, wboit_reveal_view;
  DualSourceOITStats stats;
  DualSourceOITUniforms uniforms;
  DualSourceComposeUniforms compose_uniforms;
  bool enabled = false;
  bool supported = false;  // the device offers dual-source blending
  OitMode mode = OitMode::DualSource;
  OitQuality quality = OitQuality::Medium;

  static gpu::Expected<DualSourceOITRenderer> create(gpu::PipelineCache& cache, WGPUAdapter adapter, uint32_t width,
                                                     uint32_t height, WGPUTextureFormat compose_format);
};

// Whether the configured mode composes the dual-source result.
bool oit_uses_dual_source(const DualSourceOITRenderer& r);

// Enabled, with the mode, the quality and the uniform copies that follow.
void configure_oit(DualSourceOITRenderer& r, OitMode mode, OitQuality quality);
void set_oit_mode(DualSourceOITRenderer& r, OitMode mode);
void set_oit_quality(DualSourceOITRenderer& r, OitQuality quality);

// "dual_source", "wboit_fallback" or "disabled".
std::string_view oit_mode_name(const DualSourceOITRenderer& r);

}  // namespace mervane::scene
