#pragma once
// Camera basis of the path tracers, in single precision.
#include <cmath>

#include "mesh/vec.hpp"

namespace mervane::path_tracing {

// v / |v| (a division, not a product with the reciprocal) when 1 / |v| is
// finite and positive, else the zero vector.
inline Vec3f normalize_or_zero(Vec3f v) {
  const float len = length(v);
  const float r = 1.0f / len;
  return (std::isfinite(r) && r > 0.0f) ? Vec3f{v.x / len, v.y / len, v.z / len} : Vec3f{};
}

struct CameraBasis {
  Vec3f forward;
  Vec3f right;
  Vec3f up;
};

// forward = look_at - origin, right = forward x up, up' = right x forward,
// each normalised or zero (a degenerate camera gives zero vectors).
inline CameraBasis camera_basis(Vec3f origin, Vec3f look_at, Vec3f up) {
  CameraBasis b;
  b.forward = normalize_or_zero(look_at - origin);
  b.right = normalize_or_zero(cross(b.forward, up));
  b.up = normalize_or_zero(cross(b.right, b.forward));
  return b;
}

}  // namespace mervane::path_tracing
