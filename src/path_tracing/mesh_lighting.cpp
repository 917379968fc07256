/*
 * Prepares the CPU side of a mesh render. It maps a lighting model name and light angles to the
 * lighting uniform block. It also flattens the positions and triangles into a HybridScene with its
 * SAH hierarchy.
 */
#include "path_tracing/mesh_lighting.hpp"

#include <cmath>

namespace mervane::path_tracing {

uint32_t lighting_type_code(std::string_view lowered) {
  // Matching is exact, so a name that was not lower-cased falls through to lambertian.
  if (lowered == "flat") return kFlat;
  if (lowered == "phong") return kPhong;
  if (lowered == "blinn-phong" || lowered == "blinn_phong" || lowered == "blinnphong") return kBlinnPhong;
  return kLambertian;
}

Vec3f light_direction(float azimuth_deg, float elevation_deg) {
  constexpr float kDegToRad = 0.017453292f;
  const float a = azimuth_deg * kDegToRad, e = elevation_deg * kDegToRad;
  // Azimuth 0 and elevation 0 give (1, 0, 0). Elevation 90 gives roughly (0, 1, 0).
  const Vec3f d{std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a)};
  const float len = length(d);
  // A NaN length fails the test too.
  if (len > 1e-6f) return d / len;
  return {0.0f, 1.0f, 0.0f};
}

LightingUniforms make_lighting_uniforms(const MeshLight& light) {
  LightingUniforms u;
  u.light_dir = light_direction(light.azimuth_deg, light.elevation_deg);
  u.lighting_type = light.type;
  // Intensity 2 gives (2, 1.9, 1.6).
  u.light_color = Vec3f{1.0f, 0.95f, 0.8f} * light.intensity;
  u.shadows_enabled = light.shadows ? 1u : 0u;
  u.shadow_intensity = light.shadow_intensity;
  return u;
}

Result<HybridScene, std::string> build_mesh_scene(std::span<const Vec3f> positions,
                                                  std::span<const std::array<uint32_t, 3>> triangles) {
  // An empty triangle list is rejected before the builder runs and reports the same message as a
  // builder failure.
  if (triangles.empty()) return std::string("CPU BVH build failed");
  auto bvh = accel::build_bvh_sah_mesh(positions, triangles, {4, 1.0f, 1.0f});
  if (!bvh) return std::string("CPU BVH build failed");
  HybridScene scene;
  scene.vertices.reserve(positions.size());
  // Each position becomes a vertex record whose fourth component is 0.
  for (const Vec3f& p : positions) scene.vertices.push_back({p, 0.0f});
  scene.indices.reserve(triangles.size() * 3);
  // Indices are copied as given, with no range check.
  for (const auto& t : triangles) scene.indices.insert(scene.indices.end(), t.begin(), t.end());
  scene.bvh = std::move(bvh).value();
  return scene;
}

}  // namespace mervane::path_tracing
