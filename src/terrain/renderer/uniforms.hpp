/*
 * Host-side records that are copied byte for byte into the terrain shader's uniform buffers. Each
 * struct is built only from 16-byte rows (Vec4f or Mat4) or packed groups of four floats, so the
 * C++ layout matches the shader's. The static_asserts after each struct fix its total size and key
 * offsets. If a field is added, reordered or retyped, the build fails instead of the shader
 * silently reading shifted values.
 */
#pragma once
// C++ mirrors of the uniform and storage records of the terrain shader
// (shaders/terrain/pbr_pom.main.wgsl with shaders/shadows/csm_uniforms.chunk.wgsl),
// WGSL host-shareable layout: vec3 and
// vec4 aligned to 16 bytes, matrices column-major.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/mat4.hpp"
#include "shadows/csm_uniforms.hpp"

namespace mervane::terrain {

using Vec4f = std::array<float, 4>;

// Two 64-byte matrices followed by three vec4 rows: 64 + 64 + 3 × 16 = 176 bytes.
struct TerrainUniforms {
  Mat4 view{};
  Mat4 proj{};
  Vec4f sun_exposure{};        // xyz towards the sun, w exposure factor
  Vec4f spacing_h_exag{};      // x spacing, z height exaggeration
  Vec4f camera_mode_params{};  // x mode (0 screen, 1 mesh), y grid size
};
static_assert(sizeof(TerrainUniforms) == 176);
static_assert(offsetof(TerrainUniforms, proj) == 64);
static_assert(offsetof(TerrainUniforms, sun_exposure) == 128);
static_assert(offsetof(TerrainUniforms, spacing_h_exag) == 144);
static_assert(offsetof(TerrainUniforms, camera_mode_params) == 160);

// Eleven vec4 rows, 176 bytes, so field k starts at k × 16 (layer_control is row 5 at 80,
// height_curve row 10 at 160).
struct TerrainShadingUniforms {
  Vec4f triplanar_params{};
  Vec4f pom_steps{};
  Vec4f layer_heights{};
  Vec4f layer_roughness{};
  Vec4f layer_metallic{};
  Vec4f layer_control{};
  Vec4f light_params{};
  Vec4f clamp0{};
  Vec4f clamp1{};
  Vec4f clamp2{};
  Vec4f height_curve{};
};
static_assert(sizeof(TerrainShadingUniforms) == 176);
static_assert(offsetof(TerrainShadingUniforms, layer_control) == 80);
static_assert(offsetof(TerrainShadingUniforms, light_params) == 96);
static_assert(offsetof(TerrainShadingUniforms, height_curve) == 160);

// Six generic vec4 rows, 96 bytes; params5 is row 5 at 80.
struct OverlayUniforms {
  Vec4f params0{};
  Vec4f params1{};
  Vec4f params2{};
  Vec4f params3{};
  Vec4f params4{};
  Vec4f params5{};
};
static_assert(sizeof(OverlayUniforms) == 96);
static_assert(offsetof(OverlayUniforms, params5) == 80);

// Four floats in a single 16-byte row. The defaults sin 0, cos 1 describe a zero rotation angle.
struct IblUniforms {
  float intensity = 0.0f;
  float sin_theta = 0.0f;
  float cos_theta = 1.0f;
  float specular_mip_count = 1.0f;
};
static_assert(sizeof(IblUniforms) == 16);
static_assert(offsetof(IblUniforms, specular_mip_count) == 12);

using shadows::CsmUniforms;
using shadows::ShadowCascade;

// The three-float fog_inscatter begins at 16, and aerial_perspective fills that row's fourth slot
// at 28. Together they pack into one vec3-plus-float row, for 32 bytes in all.
struct FogUniforms {
  float fog_density = 0.0f;
  float fog_height_falloff = 0.0f;
  float fog_base_height = 0.0f;
  float camera_height = 0.0f;
  std::array<float, 3> fog_inscatter{1.0f, 1.0f, 1.0f};
  float aerial_perspective = 0.0f;
};
static_assert(sizeof(FogUniforms) == 32);
static_assert(offsetof(FogUniforms, fog_inscatter) == 16);
static_assert(offsetof(FogUniforms, aerial_perspective) == 28);

// One matrix plus four vec4 rows: 64 + 4 × 16 = 128 bytes.
struct WaterReflectionUniforms {
  Mat4 reflection_view_proj{};
  Vec4f water_plane{};
  Vec4f reflection_params{};
  Vec4f camera_world_pos{};
  Vec4f enable_flags{};
};
static_assert(sizeof(WaterReflectionUniforms) == 128);
static_assert(offsetof(WaterReflectionUniforms, water_plane) == 64);
static_assert(offsetof(WaterReflectionUniforms, enable_flags) == 112);

// Six vec4 rows, 96 bytes; wetness_params is row 5 at 80.
struct MaterialLayerUniforms {
  Vec4f snow_params0{};
  Vec4f snow_params1{};
  Vec4f snow_color{};
  Vec4f rock_params{};
  Vec4f rock_color{};
  Vec4f wetness_params{};
};
static_assert(sizeof(MaterialLayerUniforms) == 96);
static_assert(offsetof(MaterialLayerUniforms, wetness_params) == 80);

}  // namespace mervane::terrain
