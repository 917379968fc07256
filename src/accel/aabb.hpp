#pragma once
// Axis-aligned bounding box in the GPU layout: min, a zero, max, a zero.
#include <cstdint>
#include <limits>

#include "mesh/vec.hpp"

namespace mervane::accel {

struct Aabb {
  Vec3f min{kInf, kInf, kInf};
  float pad0 = 0.0f;
  Vec3f max{-kInf, -kInf, -kInf};
  float pad1 = 0.0f;

  static constexpr float kInf = std::numeric_limits<float>::infinity();

  // Grows by a point or a box; a NaN operand never replaces a number.
  void grow(Vec3f p) {
    min = {min_ignore_nan(min.x, p.x), min_ignore_nan(min.y, p.y), min_ignore_nan(min.z, p.z)};
    max = {max_ignore_nan(max.x, p.x), max_ignore_nan(max.y, p.y), max_ignore_nan(max.z, p.z)};
  }
  void grow(const Aabb& b) {
    min = {min_ignore_nan(min.x, b.min.x), min_ignore_nan(min.y, b.min.y), min_ignore_nan(min.z, b.min.z)};
    max = {max_ignore_nan(max.x, b.max.x), max_ignore_nan(max.y, b.max.y), max_ignore_nan(max.z, b.max.z)};
  }
  Vec3f extent() const { return max - min; }
  Vec3f centre() const { return (min + max) * 0.5f; }
  // 2 (xy + yz + xz) of the extent; 0 when a component is negative (empty).
  float surface_area() const {
    const Vec3f e = extent();
    if (e.x < 0.0f || e.y < 0.0f || e.z < 0.0f) return 0.0f;
    return 2.0f * (e.x * e.y + e.y * e.z + e.x * e.z);
  }
};
static_assert(sizeof(Aabb) == 32);

// The box of a triangle's three corners, ignoring NaN coordinates.
inline Aabb triangle_box(Vec3f a, Vec3f b, Vec3f c) {
  Aabb box;
  box.grow(a);
  box.grow(b);
  box.grow(c);
  return box;
}

// One recursion step of a builder: a run of the triangle-number list.
struct BuildTask {
  Aabb bounds;
  uint32_t start = 0;
  uint32_t count = 0;
  uint32_t depth = 0;  // the root is 0
};

struct BvhBuildStats {
  uint64_t memory_bytes = 0;
  float build_time_ms = 0.0f;
  uint32_t triangle_count = 0;
  uint32_t node_count = 0;
  uint32_t leaf_count = 0;
  uint32_t internal_count = 0;
  uint32_t max_depth = 0;
  float avg_leaf_size = 0.0f;
};

// Tasks deeper than this become leaves.
inline constexpr uint32_t kMaxBvhDepth = 64;

}  // namespace mervane::accel
