#pragma once
// Light and scene preparation of the mesh path tracer.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "path_tracing/blocks.hpp"
#include "path_tracing/hybrid.hpp"
#include "util/error.hpp"

namespace mervane::path_tracing {

enum LightingType : uint32_t { kFlat = 0, kLambertian = 1, kPhong = 2, kBlinnPhong = 3 };

// A lower-cased model name: "flat", "lambertian", "phong", "blinn-phong"
// (also "blinn_phong", "blinnphong"); anything else is lambertian.
uint32_t lighting_type_code(std::string_view lowered);

// Unit direction towards a light at azimuth and elevation in degrees:
// (cos e cos a, sin e, cos e sin a); (0, 1, 0) when that is not finite.
Vec3f light_direction(float azimuth_deg, float elevation_deg);

struct MeshLight {
  uint32_t type = kLambertian;
  float intensity = 1.0f;
  float azimuth_deg = 0.0f;
  float elevation_deg = 0.0f;
  bool shadows = false;
  float shadow_intensity = 0.0f;
};

// The lighting block: colour intensity x (1, 0.95, 0.8), ambient
// (0.1, 0.12, 0.15), specular power 32.
LightingUniforms make_lighting_uniforms(const MeshLight& light);

// The scene of one mesh: vertex records, the flat index list and the SAH
// hierarchy (leaves of at most 4, unit costs). Indices must be below the
// vertex count. No triangles: "CPU BVH build failed".
Result<HybridScene, std::string> build_mesh_scene(std::span<const Vec3f> positions,
                                                  std::span<const std::array<uint32_t, 3>> triangles);

}  // namespace mervane::path_tracing
