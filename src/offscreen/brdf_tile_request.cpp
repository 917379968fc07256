/*
 * Turns a BrdfTileRequest into what the renderer needs, without a device. validate_tile_request
 * rejects bad sizes, sphere counts and models. effective_values applies the clamps and normalizes
 * the light. make_tile_blocks fills the shader blocks from those effective values and the fixed
 * camera; it divides by height, so the renderer checks the request first.
 */
#include "offscreen/brdf_tile_request.hpp"
#include "util/finite.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace mervane::offscreen {
namespace {

float clamp01(float x) { return clamp_or_low(x, 0.0f, 1.0f); }

uint32_t flag(bool b) { return b ? 1u : 0u; }

void store3(float* dst, const std::array<float, 3>& v) { std::copy(v.begin(), v.end(), dst); }

}  // namespace

std::optional<std::string> validate_tile_request(const BrdfTileRequest& r) {
  // Checks run in order and return only the first failure.
  if (r.width == 0 || r.height == 0) return std::string("tile dimensions must be positive");
  if (r.width > kMaxTileSize || r.height > kMaxTileSize)
    return std::string("tile dimensions must be <= 4096 to avoid GPU timeouts");
  if (r.sphere_sectors < kMinSphereSectors || r.sphere_sectors > kMaxSphereSectors)
    return std::string("sphere sectors must be in [8, 1024]");
  if (r.sphere_stacks < kMinSphereStacks || r.sphere_stacks > kMaxSphereStacks)
    return std::string("sphere stacks must be in [4, 512]");
  // Only the four tile model constants pass; any other number gets the message that lists the
  // allowed ones.
  switch (r.model) {
    case kTileModelLambert:
    case kTileModelPhong:
    case kTileModelGgx:
    case kTileModelDisney:
      return std::nullopt;
    default:
      return "invalid BRDF model index: " + std::to_string(r.model) +
             ". Allowed: 0(Lambert),1(Phong),4(GGX),6(Disney)";
  }
}

TileEffective effective_values(const BrdfTileRequest& r) {
  TileEffective e{};
  e.roughness = clamp01(r.roughness);
  e.metallic = clamp01(r.metallic_override);
  e.exposure = max_or_low(r.exposure, 1e-6f);
  e.light_intensity = max_or_low(r.light_intensity, 1e-6f);
  e.light_dir = kDefaultTileLightDir;
  if (const auto& d = r.overrides.light_dir) {
    // In double, so a long finite vector does not overflow to a zero direction.
    const double x = (*d)[0], y = (*d)[1], z = (*d)[2], len2 = x * x + y * y + z * z;
    // A component of 1e20 squares to 1e40, which is past float's range but within double's. A
    // vector of length 1e-4 or less, or one with a NaN component, fails this test and keeps the
    // default direction.
    if (len2 > 1e-8) {
      const double len = std::sqrt(len2);
      // For example, (0, 0, 5) becomes (0, 0, 1).
      e.light_dir = {float(x / len), float(y / len), float(z / len)};
    }
  }
  e.debug_kind = 0;
  // Kinds 0 to 3 pass through; anything larger, or no override, gives 0.
  if (r.overrides.debug_kind && *r.overrides.debug_kind < 4) e.debug_kind = *r.overrides.debug_kind;
  return e;
}

Mat4 tile_view_matrix() {
  Mat4 m = mat4_identity();
  // Shifts the scene by −2 along z, so the eye at kTileEye sits at the origin.
  at(m, 2, 3) = -kTileEye[2];
  return m;
}

Mat4 tile_projection_matrix(uint32_t width, uint32_t height) {
  const float near = 0.1f, far = 100.0f;
  const float fov_y = 60.0f * 3.14159265358979323846f / 180.0f;
  // A 60° field of view has a 30° half angle, so f = 1/tan 30° ≈ 1.732.
  const float f = 1.0f / std::tan(fov_y / 2.0f);
  // height is non-zero only after validate_tile_request. A 256 × 128 tile gives aspect 2.
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  Mat4 m{};
  at(m, 0, 0) = f / aspect;
  at(m, 1, 1) = f;
  // Together with the term below, this maps view depth −0.1 to clip −1 and −100 to +1 after
  // division by w = −z.
  at(m, 2, 2) = (far + near) / (near - far);
  at(m, 3, 2) = -1.0f;
  at(m, 2, 3) = 2.0f * far * near / (near - far);
  return m;
}

TileBlocks make_tile_blocks(const BrdfTileRequest& r) {
  const TileEffective e = effective_values(r);
  TileBlocks b{};

  b.uniforms.model_matrix = mat4_identity();
  b.uniforms.view_matrix = tile_view_matrix();
  b.uniforms.projection_matrix = tile_projection_matrix(r.width, r.height);

  BrdfTileParams& p = b.params;
  store3(p.light_dir, e.light_dir);
  store3(p.light_color, {1.0f, 1.0f, 1.0f});
  p.light_intensity = e.light_intensity;
  store3(p.camera_pos, kTileEye);
  store3(p.base_color, r.base_color);
  p.metallic = e.metallic;
  p.roughness = e.roughness;
  p.ndf_only = flag(r.ndf_only);
  p.g_only = flag(r.g_only);
  p.dfg_only = flag(r.dfg_only);
  p.spec_only = flag(r.spec_only);
  p.roughness_visualize = flag(r.roughness_visualize);
  // Blends the dielectric 0.04 towards the base colour by metallic: metallic 0.5 and base 0.8 give
  // 0.02 + 0.4 = 0.42.
  for (int c = 0; c < 3; ++c) p.f0[c] = 0.04f * (1.0f - e.metallic) + e.metallic * r.base_color[c];
  p.clearcoat = clamp01(r.clearcoat);
  p.clearcoat_roughness = clamp01(r.clearcoat_roughness);
  p.sheen = clamp01(r.sheen);
  p.sheen_tint = clamp01(r.sheen_tint);
  p.specular_tint = clamp01(r.specular_tint);
  p.debug_lambert_only = flag(r.debug_lambert_only);
  p.debug_diffuse_only = flag(r.debug_diffuse_only);
  p.debug_energy = flag(r.debug_energy);
  p.debug_d = flag(r.debug_d);
  // Always zero, since no request field sets it.
  p.debug_g_dbg = 0;
  p.debug_spec_no_nl = flag(r.debug_spec_no_nl);
  p.debug_angle_sweep = flag(r.debug_angle_sweep);
  p.debug_angle_component = r.debug_angle_component;
  p.debug_no_srgb = flag(r.debug_no_srgb);
  p.debug_kind = e.debug_kind;

  ShadingParamsGPU& s = b.shading;
  // sheen, clearcoat, subsurface and anisotropy in this block stay zero from b{}.
  s.brdf = r.model;
  s.metallic = e.metallic;
  s.roughness = e.roughness;
  s.exposure = e.exposure;
  s.output_mode = r.output_mode;

  b.debug_push.mode = r.wi3_debug_mode;
  // The debug roughness is used, clamped, only when a debug mode is set; otherwise the effective
  // roughness is used.
  b.debug_push.roughness = r.wi3_debug_mode != 0 ? clamp01(r.wi3_debug_roughness) : e.roughness;
  return b;
}

}  // namespace mervane::offscreen
