#pragma once
// CPU forms of the WGSL shading library's formulas (shaders/lighting), in
// single precision, for comparing GPU results against.
#include <array>
#include <cstdint>
#include <vector>

#include "lighting/light_gpu.hpp"
#include "lighting/material_shading.hpp"
#include "mesh/vec.hpp"

namespace mervane::shading_ref {

using lighting::LightGPU;
using lighting::ShadingParamsGPU;

Vec3f eval_brdf(Vec3f normal, Vec3f view, Vec3f light, Vec3f base_color, const ShadingParamsGPU& params);

// The sampling functions of lights.wgsl, by Sampler.
enum class Sampler { Directional, Point, Spot, AreaRect, AreaDisk, AreaSphere, Environment };
Vec3f sample_light(Sampler which, const LightGPU& light, float xi_x, float xi_y);

struct LightResult {
  Vec3f direction;
  float attenuation = 0.0f;
};
LightResult get_light_contribution(const LightGPU& light, Vec3f world_pos);

// Column-major 4x4, as WGSL's mat4x4 (m[col][row]).
using Mat4Cols = std::array<std::array<float, 4>, 4>;

// A depth map of width x height texels, row 0 at v = 0, read with nearest
// filtering and clamp-to-edge addressing.
struct DepthGrid {
  uint32_t width = 0, height = 0;
  std::vector<float> depth;  // row-major
  float at(int x, int y) const;
};
float pcf_shadow(Vec3f world_pos, Vec3f normal, const Mat4Cols& shadow_matrix, const DepthGrid& map, float bias,
                 float normal_bias, float softness);
// One comparison (lit when the point's depth <= the stored depth).
float hard_shadow(Vec3f world_pos, Vec3f normal, const Mat4Cols& shadow_matrix, const DepthGrid& map, float bias,
                  float normal_bias);

struct ShadowParams {
  uint32_t tech = 0;
  float bias = 0, normal_bias = 0, softness = 0;
};
float shadow_vis(Vec3f world_pos, Vec3f normal, const Mat4Cols& shadow_matrix, const DepthGrid& map,
                 const ShadowParams& s);

Vec3f eval_direct_light(const LightGPU& light, const ShadingParamsGPU& mat, Vec3f world_pos, Vec3f normal,
                        Vec3f view_dir, Vec3f albedo, float shadow);

// Environment maps whose cube faces are uniform: irradiance[face], specular
// [level][face]; the BRDF table holds (a, b) = lut(u, v) at texel centres,
// linear in u and v, sampled bilinearly with clamp-to-edge.
struct IblMaps {
  std::array<Vec3f, 6> irradiance;
  std::vector<std::array<Vec3f, 6>> specular;
  uint32_t lut_size = 0;
  std::array<float, 3> lut_a{};  // a = lut_a[0] + lut_a[1] u + lut_a[2] v
  std::array<float, 3> lut_b{};
};
// Cube face of a direction: +X 0, -X 1, +Y 2, -Y 3, +Z 4, -Z 5.
int cube_face(Vec3f dir);
// Largest minor-to-major ratio of a direction (how close it is to a face edge).
float cube_edge_ratio(Vec3f dir);
Vec3f eval_ibl(const IblMaps& maps, Vec3f n, Vec3f v, Vec3f base_color, float metallic, float roughness, Vec3f f0);

struct Environment {
  const IblMaps& maps;
  const DepthGrid& shadow_map;
  uint32_t gi_tech = 0;
  float ibl_intensity = 0, exposure = 1;
};
Vec3f calculate_lighting(const Environment& env, Vec3f world_pos, Vec3f normal, Vec3f view_dir, Vec3f albedo,
                         const LightGPU& light, const ShadingParamsGPU& mat, const ShadowParams& shadow,
                         const Mat4Cols& shadow_matrix);

}  // namespace mervane::shading_ref
