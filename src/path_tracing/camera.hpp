#pragma once
// Camera basis of the path tracers, in single precision.
#include "mesh/vec.hpp"

namespace mervane::path_tracing {

// v / |v| when 1 / |v| is finite and positive, else the zero vector.
inline Vec3f normalize_or_zero(Vec3f v) { return safe_normalize(v); }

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
