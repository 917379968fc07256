/*
 * Both projections take the bounding box of all positions from box, floor every extent they divide
 * by, and write one uv per position in input order after clearing the old ones. With no positions
 * the uvs stay empty. Planar keeps two coordinates, each scaled into [0, 1]. Spherical maps each
 * position's direction from the box centre to longitude and latitude.
 */
#include "mesh_edit/uv_unwrap.hpp"

#include <cmath>

namespace mervane::mesh_edit {
namespace {

constexpr float kMinExtent = 1e-8f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// The box from the first position on; a comparison involving NaN keeps the
// running value, so only a NaN in the first position enters the box.
void box(const MeshBuffers& mesh, Vec3f& lo, Vec3f& hi) {
  lo = hi = mesh.positions[0];
  for (const Vec3f& p : mesh.positions) {
    for (int c = 0; c < 3; ++c) {
      if (p[c] < lo[c]) lo[c] = p[c];
      if (p[c] > hi[c]) hi[c] = p[c];
    }
  }
}

float floored(float extent) { return extent >= kMinExtent ? extent : kMinExtent; }

}  // namespace

void planar_unwrap(MeshBuffers& mesh, std::optional<uint64_t> axis) {
  mesh.uvs.clear();
  if (mesh.positions.empty()) return;
  // Axis 0 keeps (y, z), axis 1 keeps (x, z), and any other value or none keeps (x, y). For axis
  // 1, cu = 0 and cv = 2.
  const uint64_t dropped = axis && *axis < 2 ? *axis : 2;
  const int cu = dropped == 0 ? 1 : 0;
  const int cv = dropped == 2 ? 1 : 2;
  Vec3f lo, hi;
  box(mesh, lo, hi);
  // A flat direction has extent 0, which is floored to kMinExtent, so every vertex gets 0 there
  // instead of a division by zero.
  const float ru = floored(std::fabs(hi[cu] - lo[cu]));
  const float rv = floored(std::fabs(hi[cv] - lo[cv]));
  mesh.uvs.reserve(mesh.positions.size());
  for (const Vec3f& p : mesh.positions) mesh.uvs.push_back({(p[cu] - lo[cu]) / ru, (p[cv] - lo[cv]) / rv});
}

void spherical_unwrap(MeshBuffers& mesh) {
  mesh.uvs.clear();
  if (mesh.positions.empty()) return;
  Vec3f lo, hi;
  box(mesh, lo, hi);
  const Vec3f c = (lo + hi) * 0.5f;
  const Vec3f h = (hi - lo) * 0.5f;
  const float r = floored(max_ignore_nan(max_ignore_nan(h.x, h.y), h.z));
  mesh.uvs.reserve(mesh.positions.size());
  for (const Vec3f& p : mesh.positions) {
    const float dx = (p.x - c.x) / r;
    float dy = (p.y - c.y) / r;
    const float dz = (p.z - c.z) / r;
    if (dy < -1.0f) dy = -1.0f;
    if (dy > 1.0f) dy = 1.0f;
    // Both terms land in [0, 1]. A point straight along +x from the centre gives atan2(0, 1) = 0
    // and asin(0) = 0, so its uv is (0.5, 0.5).
    mesh.uvs.push_back({(std::atan2(dz, dx) + kPi) / kTwoPi, (std::asin(dy) + kHalfPi) / kPi});
  }
}

}  // namespace mervane::mesh_edit
