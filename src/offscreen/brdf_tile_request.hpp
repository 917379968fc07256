#pragma once
// What one BRDF tile render is asked for, its checks and the shader blocks
// built from it. Pure data: no device needed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/mat4.hpp"
#include "lighting/material_shading.hpp"

namespace mervane::offscreen {

// The BrdfModel numbers the tile shader has a branch for.
inline constexpr uint32_t kTileModelLambert = static_cast<uint32_t>(lighting::BrdfModel::Lambert);
inline constexpr uint32_t kTileModelPhong = static_cast<uint32_t>(lighting::BrdfModel::Phong);
inline constexpr uint32_t kTileModelGgx = static_cast<uint32_t>(lighting::BrdfModel::CookTorranceGgx);
inline constexpr uint32_t kTileModelDisney = static_cast<uint32_t>(lighting::BrdfModel::DisneyPrincipled);

inline constexpr uint32_t kMaxTileSize = 4096;
inline constexpr uint32_t kMinSphereSectors = 8, kMaxSphereSectors = 1024;
inline constexpr uint32_t kMinSphereStacks = 4, kMaxSphereStacks = 512;

struct BrdfTileOverrides {
  std::optional<std::array<float, 3>> light_dir;  // towards the light, any length
  std::optional<uint32_t> debug_kind;
};

struct BrdfTileRequest {
  uint32_t model = kTileModelLambert;
  float roughness = 0.5f;
  uint32_t width = 0;
  uint32_t height = 0;
  // Views of the priority chain.
  bool ndf_only = false;
  bool g_only = false;
  bool dfg_only = false;
  bool spec_only = false;
  bool roughness_visualize = false;
  float exposure = 1.0f;
  float light_intensity = 0.8f;
  std::array<float, 3> base_color{0.5f, 0.5f, 0.5f};
  // Disney layers.
  float clearcoat = 0.0f;
  float clearcoat_roughness = 0.0f;
  float sheen = 0.0f;
  float sheen_tint = 0.0f;
  float specular_tint = 0.0f;
  bool debug_dot_products = false;  // measure and log the N·L / N·V ranges
  bool debug_lambert_only = false;
  bool debug_diffuse_only = false;
  bool debug_d = false;
  bool debug_spec_no_nl = false;
  bool debug_energy = false;
  bool debug_angle_sweep = false;
  uint32_t debug_angle_component = 2;
  bool debug_no_srgb = false;
  uint32_t output_mode = 1;  // 0 linear, 1 sRGB
  float metallic_override = 0.0f;
  uint32_t wi3_debug_mode = 0;
  float wi3_debug_roughness = 0.0f;
  uint32_t sphere_sectors = 64;
  uint32_t sphere_stacks = 32;
  BrdfTileOverrides overrides;
};

// The first failing check, in the renderer's order (sizes, sphere, model).
std::optional<std::string> validate_tile_request(const BrdfTileRequest& r);

// ---- shader blocks (mirrors of brdf_tile.wgsl) ------------------------------

struct TileUniforms {
  Mat4 model_matrix;
  Mat4 view_matrix;
  Mat4 projection_matrix;
};
static_assert(sizeof(TileUniforms) == 192);

struct BrdfTileParams {
  float light_dir[3];
  float _pad0;
  float light_color[3];
  float light_intensity;
  float camera_pos[3];
  float _pad1;
  float base_color[3];
  float metallic;
  float roughness;
  uint32_t ndf_only;
  uint32_t g_only;
  uint32_t dfg_only;
  uint32_t spec_only;
  uint32_t roughness_visualize;
  uint32_t _align_f0[2];  // f0 starts on a 16-byte boundary
  float f0[3];
  float _pad_f0;
  float clearcoat;
  float clearcoat_roughness;
  float sheen;
  float sheen_tint;
  float specular_tint;
  uint32_t debug_lambert_only;
  uint32_t debug_diffuse_only;
  uint32_t debug_energy;
  uint32_t debug_d;
  uint32_t debug_g_dbg;
  uint32_t debug_spec_no_nl;
  uint32_t debug_angle_sweep;
  uint32_t debug_angle_component;
  uint32_t debug_no_srgb;
  uint32_t debug_kind;
  uint32_t _align_debug_kind;
  uint32_t _pad_debug_kind[3];
  uint32_t _tail;
};
static_assert(sizeof(BrdfTileParams) == 192);
static_assert(offsetof(BrdfTileParams, light_color) == 16);
static_assert(offsetof(BrdfTileParams, light_intensity) == 28);
static_assert(offsetof(BrdfTileParams, camera_pos) == 32);
static_assert(offsetof(BrdfTileParams, base_color) == 48);
static_assert(offsetof(BrdfTileParams, metallic) == 60);
static_assert(offsetof(BrdfTileParams, roughness) == 64);
static_assert(offsetof(BrdfTileParams, roughness_visualize) == 84);
static_assert(offsetof(BrdfTileParams, f0) == 96);
static_assert(offsetof(BrdfTileParams, clearcoat) == 112);
static_assert(offsetof(BrdfTileParams, specular_tint) == 128);
static_assert(offsetof(BrdfTileParams, debug_lambert_only) == 132);
static_assert(offsetof(BrdfTileParams, debug_d) == 144);
static_assert(offsetof(BrdfTileParams, debug_angle_component) == 160);
static_assert(offsetof(BrdfTileParams, debug_kind) == 168);
static_assert(offsetof(BrdfTileParams, _pad_debug_kind) == 176);

// The bound parameter buffer: the block, then zeros.
inline constexpr size_t kTileParamsBufferSize = 256;

// The tile shader's own 48-byte shading block (its first seven members match
// the shading library's 32-byte block of the same name).
struct ShadingParamsGPU {
  uint32_t brdf;
  float metallic;
  float roughness;
  float sheen;
  float clearcoat;
  float subsurface;
  float anisotropy;
  float exposure;
  uint32_t output_mode;
  uint32_t _pad_out0;
  uint32_t _pad_out1;
  uint32_t _pad_out2;
};
static_assert(sizeof(ShadingParamsGPU) == 48);
static_assert(offsetof(ShadingParamsGPU, exposure) == 28);
static_assert(offsetof(ShadingParamsGPU, output_mode) == 32);

struct DebugPush {
  uint32_t mode;
  float roughness;
  float _pad[2];
};
static_assert(sizeof(DebugPush) == 16);

// The N·L / N·V range buffer before drawing: min, max, min, max.
inline constexpr std::array<uint32_t, 4> kDebugBufferInit{0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0u};

// Values of a request after the renderer's own clamps.
struct TileEffective {
  float roughness;
  float metallic;
  float exposure;
  float light_intensity;
  std::array<float, 3> light_dir;
  uint32_t debug_kind;
};

inline constexpr std::array<float, 3> kDefaultTileLightDir{0.40824828f, 0.40824828f, 0.81649655f};
inline constexpr std::array<float, 3> kTileEye{0.0f, 0.0f, 2.0f};

TileEffective effective_values(const BrdfTileRequest& r);

// The fixed camera: eye (0, 0, 2) looking at the origin; 60° vertical field
// of view, near 0.1, far 100, clip depth −1..1.
Mat4 tile_view_matrix();
Mat4 tile_projection_matrix(uint32_t width, uint32_t height);

struct TileBlocks {
  TileUniforms uniforms;
  BrdfTileParams params;
  ShadingParamsGPU shading;
  DebugPush debug_push;
};

TileBlocks make_tile_blocks(const BrdfTileRequest& r);

}  // namespace mervane::offscreen
