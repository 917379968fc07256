#pragma once
// The water surface: a 33 x 33 grid over 1000 x 1000 in the XZ plane, raised
// by a height and displaced by three summed sines, shaded with a hue-shifted,
// tinted colour, a fixed light and a Fresnel brightening, faded with
// distance. An r8unorm water mask gates its opacity per texel, draws a foam
// ring along the shoreline and drives debug views 100, 101 and 102.
//
//   auto w = scene::WaterSurfaceRenderer::create(cache, queue, scene::main_pass_variant(1));
//   w->params.alpha = 0.5f; w->update_uniforms();
//   w->set_mask(device, queue, bytes, columns, rows);   // sizes checked by the caller
//   // per frame: view_proj into w->uniforms, w->write_uniforms(queue), w->render(pass)
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scene/feature_mesh.hpp"
#include "scene/feature_pipeline.hpp"

namespace mervane::scene {

enum class WaterSurfaceMode : uint8_t { Disabled = 0, Transparent = 1, Reflective = 2, Animated = 3 };
std::optional<WaterSurfaceMode> parse_water_surface_mode(std::string_view name);

struct WaterSurfaceParams {
  uint32_t mask_width = 1, mask_height = 1;
  float flow[2] = {1.0f, 0.0f};
  float size = 1000.0f;
  float height = 0.0f;
  float alpha = 0.7f;
  float base_color[3] = {0.1f, 0.3f, 0.6f};
  float hue_shift = 0.0f;
  float tint[3] = {0.0f, 0.8f, 1.0f};
  float tint_strength = 0.2f;
  float amplitude = 0.1f;
  float frequency = 2.0f;
  float speed = 1.0f;
  float ripple_scale = 1.0f;
  float ripple_speed = 0.5f;
  float reflection_strength = 0.8f;
  float refraction_strength = 0.3f;
  float fresnel_power = 5.0f;
  float roughness = 0.1f;
  float foam_width = 2.0f;
  float foam_intensity = 0.85f;
  float foam_noise_scale = 20.0f;
  uint32_t debug_mode = 0;
  WaterSurfaceMode mode = WaterSurfaceMode::Transparent;
  bool foam = false;
  uint32_t index_count = 6144;
  float time = 0.0f;
  bool enabled = true;
};

struct WaterSurfaceUniforms {
  float view_proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float world_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float surface_params[4] = {};    // size, height, drawn, alpha
  float color_params[4] = {};      // base colour, hue shift
  float wave_params[4] = {};       // amplitude, frequency, speed, time
  float tint_params[4] = {};       // tint colour, strength
  float lighting_params[4] = {};   // reflection, refraction, fresnel power, roughness
  float animation_params[4] = {};  // ripple scale, ripple speed, flow x, flow y
  float foam_params[4] = {};       // width, intensity (0 while off), noise scale, mask on
  float debug_params[4] = {};      // debug mode
};
static_assert(sizeof(WaterSurfaceUniforms) == 256);
static_assert(offsetof(WaterSurfaceUniforms, surface_params) == 128);
static_assert(offsetof(WaterSurfaceUniforms, color_params) == 144);
static_assert(offsetof(WaterSurfaceUniforms, wave_params) == 160);
static_assert(offsetof(WaterSurfaceUniforms, tint_params) == 176);
static_assert(offsetof(WaterSurfaceUniforms, lighting_params) == 192);
static_assert(offsetof(WaterSurfaceUniforms, animation_params) == 208);
static_assert(offsetof(WaterSurfaceUniforms, foam_params) == 224);
static_assert(offsetof(WaterSurfaceUniforms, debug_params) == 240);

// Every field from the parameters except view_proj, the time (wave w) and
// the mask switch (foam w).
void fill_water_uniforms(const WaterSurfaceParams& p, WaterSurfaceUniforms& u);

// "ocean", "lake" or "river" (false for another name, nothing changed). Keeps
// `enabled`, the time and the mask size.
bool apply_water_preset(WaterSurfaceParams& p, std::string_view name);

struct WaterGrid {
  std::vector<FeatureVertex> vertices;
  std::vector<uint32_t> indices;
};
WaterGrid build_water_grid();

struct WaterSurfaceRenderer {
  WaterSurfaceParams params;
  WaterSurfaceUniforms uniforms;
  FeatureMesh mesh;
  gpu::Texture mask_texture;
  gpu::TextureView mask_view;
  gpu::Sampler mask_sampler;
  gpu::BindGroupLayout mask_layout;
  gpu::BindGroup mask_bind_group;
  gpu::RenderPipeline pipeline;

  static gpu::Expected<WaterSurfaceRenderer> create(gpu::PipelineCache& cache, WGPUQueue queue,
                                                    const MainPassVariant& variant);
  gpu::Expected<gpu::RenderPipeline> build_pipeline(gpu::PipelineCache& cache, const MainPassVariant& variant) const;

  void update_uniforms() { fill_water_uniforms(params, uniforms); }
  void write_uniforms(WGPUQueue queue) const;
  // Replaces the mask with `width` x `height` bytes (rows first) and turns
  // the mask on. Sides are checked by the caller; on error nothing changes.
  gpu::Status set_mask(WGPUDevice device, WGPUQueue queue, const std::vector<uint8_t>& bytes, uint32_t width,
                       uint32_t height);
  bool visible() const { return params.enabled && params.mode != WaterSurfaceMode::Disabled; }
  void render(WGPURenderPassEncoder pass) const;
};

}  // namespace mervane::scene
