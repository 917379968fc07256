/*
 * CPU counterparts of the shading library's functions, used as expected values. eval_brdf picks
 * one BRDF model by material id, get_light_contribution gives a light's direction and attenuation,
 * and the shadow functions project a point into a DepthGrid. eval_ibl reads per-face constant maps
 * and a planar BRDF table. calculate_lighting chains shadow_vis, eval_direct_light and eval_ibl,
 * then scales the sum by exposure. Every function is a pure computation on its arguments with no
 * shared state.
 */
#include "shading_reference.hpp"

#include <algorithm>
#include <cmath>

namespace mervane::shading_ref {
namespace {

constexpr float kPi = 3.14159265359f;

float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
Vec3f mix3(Vec3f a, Vec3f b, float t) { return a + (b - a) * t; }
Vec3f mul(Vec3f a, Vec3f b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3f splat(float s) { return {s, s, s}; }
float pow5(float t) { return t * t * t * t * t; }
// Plain division by length with no zero guard, so callers pass nonzero vectors; lib_safe_normalize
// is the guarded form.
Vec3f unit(Vec3f v) { return v / std::sqrt(dot(v, v)); }
Vec3f reflect(Vec3f i, Vec3f n) { return i - n * (2.0f * dot(n, i)); }

// A squared length at or below 1e-8 (length ≤ 1e-4) falls back to +Y. Oren-Nayar relies on this
// when v or l is parallel to n and its tangent-plane projection vanishes.
Vec3f lib_safe_normalize(Vec3f v) {
  const float l2 = dot(v, v);
  return l2 <= 1e-8f ? Vec3f{0, 1, 0} : v / std::sqrt(l2);
}

// Cosine is clamped to [0,1]: c = 1 gives f0, c = 0 gives 1.
Vec3f fresnel_schlick(float c, Vec3f f0) { return f0 + (splat(1.0f) - f0) * pow5(1.0f - sat(c)); }
float fresnel_schlick_scalar(float c, float f0) { return f0 + (1.0f - f0) * pow5(1.0f - sat(c)); }

// The clamped roughness is used directly as alpha. At c = 1, d = a², so with a = 0.5 the result is
// 0.25 / (π·0.0625) ≈ 1.27. The 1e-6 keeps the denominator nonzero.
float distribution_ggx(Vec3f n, Vec3f h, float roughness) {
  const float a = std::clamp(roughness, 0.045f, 1.0f), a2 = a * a;
  const float c = sat(dot(n, h));
  const float d = c * c * (a2 - 1.0f) + 1.0f;
  return a2 / (kPi * d * d + 1e-6f);
}

// Schlick-Smith form with k = (a+1)²/8, e.g. a = 1 gives k = 0.5, and nv = nl = 1 gives 1.
float geometry_smith_ggx(Vec3f n, Vec3f v, Vec3f l, float roughness) {
  const float a = std::clamp(roughness, 0.045f, 1.0f);
  const float k = (a + 1.0f) * (a + 1.0f) / 8.0f;
  const float nv = sat(dot(n, v)), nl = sat(dot(n, l));
  return (nv / (nv * (1.0f - k) + k)) * (nl / (nl * (1.0f - k) + k));
}

// t is tan of the half-vector angle. The early return for c ≤ 0 avoids dividing by zero in t and
// in c⁴.
float distribution_beckmann(Vec3f n, Vec3f h, float roughness) {
  const float a = std::clamp(roughness, 0.045f, 1.0f);
  const float c = sat(dot(n, h));
  if (c <= 0.0f) return 0.0f;
  const float t = std::sqrt(std::max(1.0f - c * c, 0.0f)) / c;
  return std::exp(-(t * t) / (a * a)) / (kPi * a * a * c * c * c * c + 1e-6f);
}

// Rational approximation in a = 1/(alpha·tanθ). It gives 0 at normal incidence (t = 0) and for a ≥
// 1.6. The cosine is floored at 1e-4 so t stays finite.
float lambda_beckmann(float n_dot_w, float alpha) {
  const float c = std::max(n_dot_w, 1e-4f);
  const float t = std::sqrt(std::max(1.0f - c * c, 0.0f)) / c;
  if (t == 0.0f) return 0.0f;
  const float a = 1.0f / (alpha * t);
  if (a >= 1.6f) return 0.0f;
  return (1.0f - 1.259f * a + 0.396f * a * a) / (3.535f * a + 2.181f * a * a);
}

float geometry_beckmann(Vec3f n, Vec3f v, Vec3f l, float roughness) {
  const float a = std::clamp(roughness, 0.045f, 1.0f);
  return 0.5f / (lambda_beckmann(sat(dot(n, v)), a) + lambda_beckmann(sat(dot(n, l)), a) + 1e-6f);
}

// Maps roughness to a Blinn-Phong exponent 2/a² − 2, kept within [4, 8192]. a = 0.5 gives 6, a =
// 0.045 gives about 986, and a = 0.99 gives 0.04, raised to 4.
float to_shininess(float roughness) {
  const float a = std::clamp(roughness, 0.045f, 0.99f);
  return std::clamp(2.0f / (a * a) - 2.0f, 4.0f, 8192.0f);
}

struct Basis {
  Vec3f tangent, bitangent;
};
// The reference axis switches to +X when n is within the ±Y cone, so cross(ref, n) never
// degenerates. For n = +Z this gives tangent +X and bitangent +Y.
Basis orthonormal_basis(Vec3f n) {
  const Vec3f ref = std::fabs(n.y) > 0.99f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
  const Vec3f t = unit(cross(ref, n));
  return {t, cross(n, t)};
}

// Dielectric F0 of 0.04, blended toward the base colour by metallic.
Vec3f f0_of(Vec3f base, float metallic) { return mix3(splat(0.04f), base, metallic); }

Vec3f lambert(Vec3f base) { return base / kPi; }

// Reflects −l about n and compares it with v. The lobe is scaled by (s+2)/(8π) and tinted by F0.
// The diffuse base/π is added unscaled by metallic.
Vec3f phong(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  const float s = to_shininess(p.roughness);
  const float spec = std::pow(sat(dot(reflect(-l, n), v)), s);
  return base / kPi + mix3(splat(0.04f), base, p.metallic) * (spec * (s + 2.0f) * 0.125f / kPi);
}

// Roughness, floored at 0.001, is the sigma. cos_phi compares v and l after projecting both onto
// the plane of n. The returned value already includes the nl factor.
Vec3f oren_nayar(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  const float s = std::max(p.roughness, 0.001f), s2 = s * s;
  const float a = 1.0f - s2 / (2.0f * (s2 + 0.33f));
  const float b = 0.45f * s2 / (s2 + 0.09f);
  const float nl = sat(dot(n, l)), nv = sat(dot(n, v));
  const float tv = std::acos(nv), tl = std::acos(nl);
  const float alpha = std::max(tv, tl), beta = std::min(tv, tl);
  const float cos_phi = dot(lib_safe_normalize(v - n * nv), lib_safe_normalize(l - n * nl));
  return base * ((a + b * std::max(0.0f, cos_phi) * std::sin(alpha) * std::tan(beta)) * nl / kPi);
}

// h = unit(v + l) requires v ≠ −l. Fresnel uses h·v, and the specular denominator is floored at
// 1e-4. The diffuse weight is (1 − F)(1 − metallic).
template <class D, class G>
Vec3f cook_torrance(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p, D dist, G geom) {
  const Vec3f h = unit(v + l);
  const Vec3f f = fresnel_schlick(std::max(dot(h, v), 0.0f), f0_of(base, p.metallic));
  const float d = dist(n, h, p.roughness), g = geom(n, v, l, p.roughness);
  const Vec3f specular = f * (d * g / std::max(4.0f * sat(dot(n, v)) * sat(dot(n, l)), 1e-4f));
  const Vec3f kd = (splat(1.0f) - f) * (1.0f - p.metallic);
  return mul(kd, base) / kPi + specular;
}

Vec3f ggx(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  return cook_torrance(n, v, l, base, p, distribution_ggx, geometry_smith_ggx);
}

// Zero when either cosine is zero. It adds Lambert scaled by (1 − metallic)·nl, GGX specular
// boosted by up to 1.5× through m·r/2, a sheen using the unclamped l·v, and a clearcoat lobe whose
// roughness is max(r/2, 0.1).
Vec3f disney(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  const float nl = sat(dot(n, l)), nv = sat(dot(n, v));
  if (nl <= 0.0f || nv <= 0.0f) return {};
  const float m = sat(p.metallic), r = sat(p.roughness);
  const Vec3f h = unit(v + l);
  const Vec3f specular = ggx(n, v, l, base, p);
  const float energy = 1.0f + m * r * 0.5f;
  const Vec3f sheen = base * p.sheen * pow5(1.0f - dot(l, v));
  const float cr = std::max(r * 0.5f, 0.1f);
  const float coat = p.clearcoat * fresnel_schlick_scalar(dot(h, v), 0.04f) * distribution_ggx(n, h, cr) *
                     geometry_smith_ggx(n, v, l, cr) / (4.0f * nl * nv + 1e-4f);
  return lambert(base) * ((1.0f - m) * nl) + specular * energy + sheen * nl + splat(coat);
}

// Exponents come from to_shininess scaled by (1 ± anisotropy), each floored at 0.1. The lobe's
// exponent divides by sin²θh, floored at 1e-4, so a half vector along n does not blow up.
Vec3f ashikhmin_shirley(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  const Basis basis = orthonormal_basis(n);
  const float nl = sat(dot(n, l)), nv = sat(dot(n, v));
  if (nl <= 0.0f || nv <= 0.0f) return {};
  const Vec3f h = unit(v + l);
  const float c = sat(dot(h, n)), ht = dot(h, basis.tangent), hb = dot(h, basis.bitangent);
  const float r = std::max(p.roughness, 0.05f);
  const float nu = std::max(0.1f, to_shininess(r) * (1.0f + p.anisotropy));
  const float nvv = std::max(0.1f, to_shininess(r) * (1.0f - p.anisotropy));
  const float spec = std::sqrt((nu + 1.0f) * (nvv + 1.0f)) / (8.0f * kPi) *
                     std::pow(c, (nu * ht * ht + nvv * hb * hb) / std::max(1.0f - c * c, 1e-4f));
  const Vec3f f = fresnel_schlick(sat(dot(h, v)), f0_of(base, p.metallic));
  return mul(base, splat(1.0f) - f) * nl / kPi + f * (spec * nl / (nv + nl + 1e-4f));
}

// Anisotropic widths ax and ay are roughness·(1 ± anisotropy), floored at 0.05. The exponent is
// the tangent-space slope over cos²θh, with cos² floored at 1e-4.
Vec3f ward(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  const Basis basis = orthonormal_basis(n);
  const float nl = sat(dot(n, l)), nv = sat(dot(n, v));
  if (nl <= 0.0f || nv <= 0.0f) return {};
  const Vec3f h = unit(v + l);
  const float ax = std::max(p.roughness * (1.0f + p.anisotropy), 0.05f);
  const float ay = std::max(p.roughness * (1.0f - p.anisotropy), 0.05f);
  const float c = sat(dot(h, n)), ht = dot(h, basis.tangent), hb = dot(h, basis.bitangent);
  const float e = -(ht * ht / (ax * ax) + hb * hb / (ay * ay)) / std::max(c * c, 1e-4f);
  const float spec = std::exp(e) / (4.0f * kPi * ax * ay * std::sqrt(nl * nv) + 1e-4f);
  const Vec3f f = fresnel_schlick(sat(dot(h, v)), f0_of(base, p.metallic));
  return mul(base, splat(1.0f) - f) * nl / kPi + f * (spec * nl);
}

// The lit threshold runs from 0.9 at roughness 0 to 0.4 at roughness 1, e.g. 0.65 at 0.5. Above it
// the base colour is returned as is. Below it only the rim term sheen·(1 − n·v)² remains.
Vec3f toon(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  const float nl = sat(dot(n, l));
  if (nl > mixf(0.4f, 0.9f, 1.0f - p.roughness)) return base;
  const float rim = 1.0f - sat(dot(v, n));
  return base * (p.sheen * rim * rim);
}

// k runs from 0 to 2 with subsurface clamped to [0,1]. Subsurface 0 gives base/π, the Lambert
// value.
Vec3f minnaert(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  const float nl = sat(dot(n, l)), nv = sat(dot(n, v));
  if (nl <= 0.0f || nv <= 0.0f) return {};
  const float k = mixf(0.0f, 2.0f, sat(p.subsurface));
  return base * (std::pow(nl * nv, k / 2.0f) / kPi);
}

// Attenuation is (1 − (d/range)²)/d², with the ratio clamped so it is zero at and beyond range.
// For range 10 and d 5 it is 0.75/25 = 0.03. At d = 0 the direction is the zero vector.
LightResult point_light(const LightGPU& light, Vec3f world_pos) {
  const Vec3f to_light = Vec3f{light.pos_ws[0], light.pos_ws[1], light.pos_ws[2]} - world_pos;
  const float d = length(to_light);
  const float range = std::max(light.range, 0.0001f);
  const float t = std::clamp(d / range, 0.0f, 1.0f);
  return {to_light / std::max(d, 0.0001f), (1.0f - t * t) / std::max(d * d, 0.0001f)};
}

// Cubic Hermite ramp, 0 at or below e0 and 1 at or above e1.
float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Basis of lights.wgsl: (right, up', forward) around `forward`.
void light_frame(Vec3f forward, Vec3f& right, Vec3f& up) {
  // Same axis switch as orthonormal_basis. right = unit(ref × forward) and up = forward × right.
  const Vec3f ref = std::fabs(forward.y) > 0.99f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
  right = unit(cross(ref, forward));
  up = cross(forward, right);
}

// Uniform over the sphere, with cosθ linear in xi_y: xi_y = 0 is the +Z pole and xi_y = 1 is −Z.
// phi = 2π·xi_x.
Vec3f sphere_sample(float xi_x, float xi_y) {
  const float phi = 2.0f * kPi * xi_x, cos_t = 1.0f - 2.0f * xi_y;
  const float sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
  return {sin_t * std::cos(phi), sin_t * std::sin(phi), cos_t};
}

// pos cancels, so the result is the in-plane offset direction tangent·lx + bitangent·lz. It
// depends only on the light's orientation. A zero offset (the centre sample) falls back to the
// tangent.
Vec3f area_point_dir(const LightGPU& light, float lx, float lz) {
  Vec3f tangent, bitangent;
  light_frame(unit({light.dir_ws[0], light.dir_ws[1], light.dir_ws[2]}), tangent, bitangent);
  const Vec3f pos{light.pos_ws[0], light.pos_ws[1], light.pos_ws[2]};
  const Vec3f offset = pos + tangent * lx + bitangent * lz - pos;
  return dot(offset, offset) <= 1e-20f ? tangent : unit(offset);
}

}  // namespace

// Directional ignores xi. Spot puts cosθ at cone_cos[1] for xi_x = 0 and at cone_cos[0] for xi_x =
// 1, then spins by xi_y. Rect maps xi to [−half, half] on each axis. Disk takes r = half·√xi_x,
// which keeps samples uniform over its area.
Vec3f sample_light(Sampler which, const LightGPU& light, float xi_x, float xi_y) {
  const Vec3f dir{light.dir_ws[0], light.dir_ws[1], light.dir_ws[2]};
  switch (which) {
    case Sampler::Directional: return unit(-dir);
    case Sampler::Point:
    case Sampler::AreaSphere: return sphere_sample(xi_x, xi_y);
    case Sampler::Spot: {
      const float cos_t = mixf(light.cone_cos[1], light.cone_cos[0], xi_x);
      const float sin_t = std::sqrt(std::max(0.0f, 1.0f - cos_t * cos_t));
      const float phi = 2.0f * kPi * xi_y;
      const Vec3f forward = unit(dir);
      Vec3f right, up;
      light_frame(forward, right, up);
      return unit(right * (sin_t * std::cos(phi)) + up * (sin_t * std::sin(phi)) + forward * cos_t);
    }
    case Sampler::AreaRect:
      return area_point_dir(light, mixf(-light.area_half[0], light.area_half[0], xi_x),
                            mixf(-light.area_half[1], light.area_half[1], xi_y));
    case Sampler::AreaDisk: {
      const float r = light.area_half[0] * std::sqrt(xi_x), theta = 2.0f * kPi * xi_y;
      return area_point_dir(light, r * std::cos(theta), r * std::sin(theta));
    }
    case Sampler::Environment: {
      const Vec3f s = sphere_sample(xi_x, xi_y);
      // Swapping y and z moves the sphere's pole from Z to +Y.
      return {s.x, s.z, s.y};
    }
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// Ids 1 and 2 both give Phong, 6 and 11 give Disney, and 7 and 12 give Ashikhmin-Shirley. Id 0 and
// any unlisted id fall back to Lambert base/π.
Vec3f eval_brdf(Vec3f n, Vec3f v, Vec3f l, Vec3f base, const ShadingParamsGPU& p) {
  switch (p.brdf) {
    case 1: case 2: return phong(n, v, l, base, p);
    case 3: return oren_nayar(n, v, l, base, p);
    case 4: return ggx(n, v, l, base, p);
    case 5: return cook_torrance(n, v, l, base, p, distribution_beckmann, geometry_beckmann);
    case 6: case 11: return disney(n, v, l, base, p);
    case 7: case 12: return ashikhmin_shirley(n, v, l, base, p);
    case 8: return ward(n, v, l, base, p);
    case 9: return toon(n, v, l, base, p);
    case 10: return minnaert(n, v, l, base, p);
    default: return lambert(base);
  }
}

// Types 0, 4 and 5 act as directional lights: unit(−dir) with attenuation 1. Types 1 and 6 are
// point lights and type 2 is a spot. Any other type gives zero attenuation with a +Y direction.
LightResult get_light_contribution(const LightGPU& light, Vec3f world_pos) {
  const Vec3f dir{light.dir_ws[0], light.dir_ws[1], light.dir_ws[2]};
  switch (light.type_) {
    case 0: case 4: case 5: return {unit(-dir), 1.0f};
    case 1: case 6: return point_light(light, world_pos);
    case 2: {
      LightResult r = point_light(light, world_pos);
      // Compares the light's forward axis with the light-to-surface direction, ramping from
      // cone_cos[1] to cone_cos[0].
      r.attenuation *= smoothstep(light.cone_cos[1], light.cone_cos[0], dot(unit(dir), -r.direction));
      return r;
    }
    default: return {{0, 1, 0}, 0.0f};
  }
}

// Row-major lookup with coordinates clamped to the grid, so PCF taps past an edge reuse border
// texels.
float DepthGrid::at(int x, int y) const {
  x = std::clamp(x, 0, static_cast<int>(width) - 1);
  y = std::clamp(y, 0, static_cast<int>(height) - 1);
  return depth[static_cast<size_t>(y) * width + x];
}

namespace {

struct ShadowCoord {
  float u, v, depth;
  // Points outside [0,1] on any axis are treated as fully lit by both shadow functions.
  bool outside() const { return u < 0 || u > 1 || v < 0 || v > 1 || depth < 0 || depth > 1; }
};

// The point is moved along the normal by normal_bias and multiplied by the column-major matrix
// (m[col][row]). After the divide, x maps to u, y is flipped into v, and bias is subtracted from
// depth. With kShadowMatrix the origin gives u = v = 0.55 and depth 0.5 − bias.
ShadowCoord shadow_space(Vec3f world_pos, Vec3f normal, const Mat4Cols& m, float bias, float normal_bias) {
  const Vec3f p = world_pos + normal * normal_bias;
  std::array<float, 4> c{};
  for (int row = 0; row < 4; ++row) c[row] = m[0][row] * p.x + m[1][row] * p.y + m[2][row] * p.z + m[3][row];
  return {c[0] / c[3] * 0.5f + 0.5f, -(c[1] / c[3]) * 0.5f + 0.5f, c[2] / c[3] - bias};
}

}  // namespace

// Counts lit taps in a (2·radius+1)² square around the centre texel, e.g. softness 2.7 gives
// radius 2 and 25 taps. Below 1 it is a single tap, matching hard_shadow. samples is never zero.
float pcf_shadow(Vec3f world_pos, Vec3f normal, const Mat4Cols& m, const DepthGrid& map, float bias,
                 float normal_bias, float softness) {
  const ShadowCoord s = shadow_space(world_pos, normal, m, bias, normal_bias);
  if (s.outside()) return 1.0f;
  // Truncated, at most 16; negative and NaN give 0.
  const int radius = softness >= 1.0f ? static_cast<int>(std::min(softness, 16.0f)) : 0;
  // u = 1 gives cx = width, which at() clamps back to the last column.
  const int cx = static_cast<int>(std::floor(s.u * map.width)), cy = static_cast<int>(std::floor(s.v * map.height));
  int lit = 0, samples = 0;
  for (int y = -radius; y <= radius; ++y)
    for (int x = -radius; x <= radius; ++x, ++samples)
      if (s.depth <= map.at(cx + x, cy + y)) ++lit;
  return static_cast<float>(lit) / static_cast<float>(samples);
}

// A tap is lit when the biased depth is at or below the stored depth.
float hard_shadow(Vec3f world_pos, Vec3f normal, const Mat4Cols& m, const DepthGrid& map, float bias,
                  float normal_bias) {
  const ShadowCoord s = shadow_space(world_pos, normal, m, bias, normal_bias);
  if (s.outside()) return 1.0f;
  const int cx = static_cast<int>(std::floor(s.u * map.width)), cy = static_cast<int>(std::floor(s.v * map.height));
  return s.depth <= map.at(cx, cy) ? 1.0f : 0.0f;
}

// Technique 0 is hard and 1 is PCF. Any other value leaves the point unshadowed.
float shadow_vis(Vec3f world_pos, Vec3f normal, const Mat4Cols& m, const DepthGrid& map, const ShadowParams& s) {
  switch (s.tech) {
    case 0: return hard_shadow(world_pos, normal, m, map, s.bias, s.normal_bias);
    case 1: return pcf_shadow(world_pos, normal, m, map, s.bias, s.normal_bias, s.softness);
    default: return 1.0f;
  }
}

// Type 3 contributes nothing. So do lights with attenuation at or below 1e-4 and surfaces facing
// away. Otherwise the BRDF is multiplied by color·intensity·attenuation·shadow and by n·l.
Vec3f eval_direct_light(const LightGPU& light, const ShadingParamsGPU& mat, Vec3f world_pos, Vec3f normal,
                        Vec3f view_dir, Vec3f albedo, float shadow) {
  if (light.type_ == 3) return {};
  const LightResult c = get_light_contribution(light, world_pos);
  if (c.attenuation <= 0.0001f) return {};
  const float n_dot_l = std::max(dot(normal, c.direction), 0.0f);
  if (n_dot_l <= 0.0f) return {};
  const Vec3f radiance = Vec3f{light.color[0], light.color[1], light.color[2]} *
                         (light.intensity * c.attenuation * shadow);
  return mul(eval_brdf(normal, view_dir, c.direction, albedo, mat), radiance) * n_dot_l;
}

// Faces are ordered +X, −X, +Y, −Y, +Z, −Z. Ties prefer X over Y and Y over Z, and a zero
// component counts as positive.
int cube_face(Vec3f d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  if (ax >= ay && ax >= az) return d.x >= 0 ? 0 : 1;
  if (ay >= az) return d.y >= 0 ? 2 : 3;
  return d.z >= 0 ? 4 : 5;
}

// Middle absolute component over the largest: 0 at a face centre and 1 on an edge, e.g. (1, 1, 0).
float cube_edge_ratio(Vec3f d) {
  const float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
  const float major = std::max({a[0], a[1], a[2]});
  const float minor_max = a[0] + a[1] + a[2] - major - std::min({a[0], a[1], a[2]});
  return minor_max / major;
}

// Fresnel saturates toward max(1 − r, f0) rather than 1. Diffuse takes the irradiance constant of
// n's face. The BRDF table is a plane in (n·v, roughness), sampled at clamped coordinates.
Vec3f eval_ibl(const IblMaps& maps, Vec3f n, Vec3f v, Vec3f base, float metallic, float roughness, Vec3f f0) {
  const float nv = sat(dot(n, v)), r = sat(roughness);
  const Vec3f refl = reflect(-v, n);
  const float t = pow5(std::clamp(1.0f - nv, 0.0f, 1.0f));
  Vec3f f;
  for (int i = 0; i < 3; ++i) f[i] = f0[i] + (std::max(1.0f - r, f0[i]) - f0[i]) * t;
  const Vec3f kd = (splat(1.0f) - f) * (1.0f - metallic);
  const Vec3f diffuse = mul(mul(kd, base), maps.irradiance[cube_face(n)]);

  // Mip level is r²·(levels − 1). With 4 levels and r = 0.5 that is 0.75, blending level 0 and
  // level 1 by 0.75. At least one specular level is required.
  const float level = r * r * static_cast<float>(maps.specular.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(level));
  const size_t hi = std::min(lo + 1, maps.specular.size() - 1);
  const int face = cube_face(refl);
  const Vec3f prefiltered = mix3(maps.specular[lo][face], maps.specular[hi][face], level - static_cast<float>(lo));

  // Half-texel inset, e.g. lut_size 8 keeps both coordinates within [0.0625, 0.9375].
  const float edge = 0.5f / static_cast<float>(maps.lut_size);
  const float lu = std::clamp(nv, edge, 1.0f - edge), lv = std::clamp(r, edge, 1.0f - edge);
  const float a = maps.lut_a[0] + maps.lut_a[1] * lu + maps.lut_a[2] * lv;
  const float b = maps.lut_b[0] + maps.lut_b[1] * lu + maps.lut_b[2] * lv;
  return diffuse + mul(prefiltered, f * a + splat(b));
}

Vec3f calculate_lighting(const Environment& env, Vec3f world_pos, Vec3f normal, Vec3f view_dir, Vec3f albedo,
                         const LightGPU& light, const ShadingParamsGPU& mat, const ShadowParams& shadow,
                         const Mat4Cols& shadow_matrix) {
  const float vis = shadow_vis(world_pos, normal, shadow_matrix, env.shadow_map, shadow);
  const Vec3f direct = eval_direct_light(light, mat, world_pos, normal, view_dir, albedo, vis);
  // Only the image-based term uses the clamped material and albedo. The direct term receives the
  // raw values.
  const float metallic = sat(mat.metallic), roughness = sat(mat.roughness);
  const Vec3f base{sat(albedo.x), sat(albedo.y), sat(albedo.z)};
  Vec3f indirect;
  // Indirect light is added only when gi_tech is 1.
  if (env.gi_tech == 1)
    indirect = eval_ibl(env.maps, normal, view_dir, base, metallic, roughness, f0_of(base, metallic)) *
               env.ibl_intensity;
  return (direct + indirect) * env.exposure;
}

}  // namespace mervane::shading_ref
