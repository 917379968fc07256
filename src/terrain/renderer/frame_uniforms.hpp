#pragma once
// The CPU side of the per-frame terrain uniforms: what goes into each field
// of TerrainUniforms, TerrainShadingUniforms, OverlayUniforms, IblUniforms,
// FogUniforms and MaterialLayerUniforms, the frame's one light record, the
// QZ_* environment overrides and the debug-mode resolution. No GPU work.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lighting/light_gpu.hpp"
#include "terrain/material_set/material_set.hpp"
#include "terrain/params/overlay_layer.hpp"
#include "terrain/params/record.hpp"
#include "terrain/renderer/uniforms.hpp"
#include "util/finite.hpp"

namespace mervane::terrain {

// Output size, clamped scale and internal size of a frame.
struct FrameSizes {
  uint32_t output_width = 0;
  uint32_t output_height = 0;
  float scale = 1.0f;  // render_scale clamped to [0.25, 4]
  uint32_t internal_width = 0;
  uint32_t internal_height = 0;

  bool needs_blit() const { return internal_width != output_width || internal_height != output_height; }
};
FrameSizes frame_sizes(const TerrainRenderParams& p);

// `camera_mode` lower-cased equals "mesh".
bool is_mesh_mode(std::string_view camera_mode);
// The horizontal extent of the drawn terrain: terrain_span (at least 0.001)
// in the mesh camera mode, 1 in the screen mode.
float terrain_spacing(const TerrainRenderParams& p);

// The directional record of the `light` section; the neutral light (white,
// pointing up, intensity 0) when the intensity is 0.
lighting::LightGPU frame_light(const LightSection& light);

// Orbit eye around cam_target. Screen mode: theta from +Y, phi in XZ from +X
// towards +Z. Mesh mode (the map drawn Z-up): theta above the XY plane, phi
// in it from +X towards +Y, so r (cos t cos p, cos t sin p, sin t).
std::array<float, 3> orbit_eye(const TerrainRenderParams& p);

TerrainUniforms terrain_uniforms(const TerrainRenderParams& p);

// `layer_heights` and `layer_count` come from the set's GPU textures.
TerrainShadingUniforms shading_uniforms(const TerrainRenderParams& p, const render::MaterialSet& set,
                                        const std::array<float, 4>& layer_heights, uint32_t layer_count);

// QZ_COLOR_DEBUG_MODE, QZ_ROUGHNESS_MULT, QZ_SPEC_AA_ENABLED and
// QZ_SPECAA_SIGMA_SCALE; unset or unparsable values are absent.
struct EnvOverrides {
  std::optional<int32_t> debug_mode;
  std::optional<float> roughness_mult;
  std::optional<float> spec_aa_enabled;
  std::optional<float> specaa_sigma_scale;
};
EnvOverrides read_env_overrides();
// Parsers of the override texts: a signed decimal integer (optional sign,
// digits only) and a decimal float.
std::optional<int32_t> parse_env_int(std::string_view text);
std::optional<float> parse_env_float(std::string_view text);

// The parameter's mode when non-zero, else the environment's; 40..42 and
// 100..113 kept, everything else clamped to [0, 33].
float resolve_debug_mode(uint32_t param_mode, std::optional<int32_t> env_mode);

// `overlay` is the first layer of the parameters' overlays, if any.
OverlayUniforms overlay_uniforms(const TerrainRenderParams& p, const OverlayLayer* overlay,
                                 const EnvOverrides& env, bool has_coarse_ao);

// The "Color Configuration Debug" box (target "color.debug"), one info
// record per line; `lut_bound` when an overlay's colour map is bound.
void log_color_config(const OverlayUniforms& u, bool lut_bound);

IblUniforms ibl_uniforms(float intensity, float rotation_deg, uint32_t specular_mip_count);

// `min_height`, `height_scale` and `camera_height` come from the shadow set-up.
FogUniforms fog_uniforms(const FogSection& fog, float min_height, float height_scale, float camera_height);
MaterialLayerUniforms material_layer_uniforms(const MaterialsSection& m);
// The contents the renderer's water-reflection (reflection off) and
// material-layer buffers start with.
WaterReflectionUniforms initial_water_reflection_uniforms();
MaterialLayerUniforms initial_material_layer_uniforms();

// The terrain shader's pipeline-overridable switches (the `override`
// constants of pbr_pom.main.wgsl). The defaults keep every run-time test of
// the uniforms: the generic pipeline. A frame's pipeline turns a switch off
// only where its uniform records make that test fail, so it draws the same
// image without the code behind the switch.
struct ShaderSwitches {
  int32_t debug_mode = -1;  // below 0: read from the overlay uniforms
  int32_t camera_mode = -1;  // 0 screen, 1 mesh; below 0: read from the terrain uniforms
  bool shadows = true;
  int32_t shadow_technique = -1;  // below 0: read from the shadow record
  bool surface_layers = true;
  bool micro_detail = true;
  bool height_curve = true;
  bool triplanar_sides = true;
  bool operator==(const ShaderSwitches&) const = default;
};

// The switches of a frame from the records its shader reads (the main and
// the water reflection pass read the same); `shadows`: the frame records the
// shadow passes with `technique` (the shadow record's code).
ShaderSwitches frame_switches(const TerrainShadingUniforms& shading, const OverlayUniforms& overlay,
                              const MaterialLayerUniforms& layers, bool shadows, uint32_t technique);

// Integer code of the height-curve mode text ("linear" 0, "pow" 1,
// "smoothstep" 2, "lut" 3, anything else 0).
float height_curve_code(std::string_view mode);

}  // namespace mervane::terrain
