#pragma once
// GPU records of the path tracers, mirrored from their WGSL declarations.
#include <cstddef>
#include <cstdint>

#include "mesh/vec.hpp"

namespace mervane::path_tracing {

// The 96-byte camera and frame block both kernels read at group 0.
struct Uniforms {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_index = 0;
  uint32_t aov_flags = 0;
  Vec3f cam_origin;
  float cam_fov_y = 0.0f;  // radians
  Vec3f cam_right;
  float cam_aspect = 1.0f;
  Vec3f cam_up;
  float cam_exposure = 1.0f;
  Vec3f cam_forward;
  uint32_t seed_hi = 0;
  uint32_t seed_lo = 0;
  uint32_t reserved[3] = {0, 0, 0};
};
static_assert(sizeof(Uniforms) == 96);
static_assert(offsetof(Uniforms, cam_origin) == 16 && offsetof(Uniforms, cam_right) == 32 &&
              offsetof(Uniforms, cam_up) == 48 && offsetof(Uniforms, cam_forward) == 64 &&
              offsetof(Uniforms, seed_hi) == 76 && offsetof(Uniforms, seed_lo) == 80);

// One sphere of the sphere tracer (64 bytes, array stride 64).
struct SphereMat {
  Vec3f center;
  float radius = 0.0f;
  Vec3f albedo{0.8f, 0.8f, 0.8f};
  float metallic = 0.0f;
  Vec3f emissive;
  float roughness = 0.5f;
  float ior = 1.0f;
  float ax = 0.2f;
  float ay = 0.2f;
  float _pad1 = 0.0f;
};
static_assert(sizeof(SphereMat) == 64);
static_assert(offsetof(SphereMat, albedo) == 16 && offsetof(SphereMat, emissive) == 32 &&
              offsetof(SphereMat, ior) == 48);

// Scene counts of the hybrid tracer (32 bytes).
struct HybridUniforms {
  uint32_t sdf_primitive_count = 0;
  uint32_t sdf_node_count = 0;
  uint32_t mesh_vertex_count = 0;
  uint32_t mesh_index_count = 0;
  uint32_t mesh_bvh_node_count = 0;
  uint32_t traversal_mode = 0;  // 0 hybrid, 1 signed-distance only, 2 mesh only
  uint32_t _pad[2] = {0, 0};
};
static_assert(sizeof(HybridUniforms) == 32);

// Light of the hybrid tracer (80 bytes).
struct LightingUniforms {
  Vec3f light_dir;  // towards the light
  uint32_t lighting_type = 1;
  Vec3f light_color;
  uint32_t shadows_enabled = 0;
  Vec3f ambient_color{0.1f, 0.12f, 0.15f};
  float shadow_intensity = 0.0f;
  float hdri_intensity = 0.0f;
  float hdri_rotation = 0.0f;
  float specular_power = 32.0f;
  uint32_t _gap = 0;
  uint32_t _pad[3] = {0, 0, 0};
  uint32_t _tail = 0;
};
static_assert(sizeof(LightingUniforms) == 80);
static_assert(offsetof(LightingUniforms, light_color) == 16 && offsetof(LightingUniforms, ambient_color) == 32 &&
              offsetof(LightingUniforms, shadow_intensity) == 44 && offsetof(LightingUniforms, specular_power) == 56 &&
              offsetof(LightingUniforms, _pad) == 64);

// One sphere of the hybrid tracer's scene (32 bytes).
struct HybridSphere {
  Vec3f center;
  float radius = 0.0f;
  Vec3f albedo;
  float _pad0 = 0.0f;
};
static_assert(sizeof(HybridSphere) == 32);

// One mesh vertex as the hybrid kernel reads it (16 bytes).
struct MeshVertex {
  Vec3f position;
  float _pad = 0.0f;
};
static_assert(sizeof(MeshVertex) == 16);

}  // namespace mervane::path_tracing
