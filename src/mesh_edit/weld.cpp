/*
 * Welding runs in a fixed order: reject complete triangles with out-of-range corners, give each
 * input the first vertex of its grid cell, walk the inputs creating or reusing output vertices,
 * then remap triangles and rebuild normals from the kept ones. With uvs, an input reuses an output
 * vertex of its cell only when its uv is close to the uv of that vertex's creator. Each output uv
 * is the average over its merged inputs.
 */
#include "mesh_edit/weld.hpp"

#include <cmath>
#include <string>

#include "mesh_edit/grid_key.hpp"

namespace mervane::mesh_edit {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

std::optional<GeometryError> check_triangle_indices(size_t n, std::span<const uint32_t> idx) {
  // Only complete triangles are checked. A trailing one or two entries are ignored here and again
  // when triangles are remapped.
  const size_t complete = idx.size() / 3 * 3;
  for (size_t i = 0; i < complete; ++i) {
    if (idx[i] >= n)
      return GeometryError{GeometryError::Kind::IndexOutOfRange,
                           "index " + std::to_string(idx[i]) + " of triangle " + std::to_string(i / 3) +
                               " is out of range for " + std::to_string(n) + " vertices"};
  }
  return std::nullopt;
}

bool uv_close(Vec2f a, Vec2f b, float eps) {
  // A NaN difference compares false and never matches.
  return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps;
}

// Equal-weight smooth normals over the kept triangles.
void rebuild_normals(MeshBuffers& m) {
  // Each kept face adds its unit normal to its three corners, whatever its area. A vertex whose
  // sum stays near zero, such as one in no kept triangle, gets (0, 1, 0).
  m.normals.assign(m.positions.size(), Vec3f{});
  const auto& p = m.positions;
  for (size_t t = 0; t < m.triangle_count(); ++t) {
    auto [a, b, c] = m.triangle(t);
    const Vec3f n = cross(p[b] - p[a], p[c] - p[a]);
    const float len2 = length_squared(n);
    if (len2 <= 1e-12f) continue;
    const Vec3f unit = n * (1.0f / std::sqrt(len2));
    m.normals[a] += unit;
    m.normals[b] += unit;
    m.normals[c] += unit;
  }
  for (Vec3f& n : m.normals) {
    const float len = length(n);
    n = len > 1e-6f ? n / len : Vec3f{0, 1, 0};
  }
}

}  // namespace

GeometryResult<WeldResult> weld_mesh(std::span<const Vec3f> positions, std::span<const uint32_t> indices,
                                     std::optional<std::span<const Vec2f>> uvs, const WeldOptions& options) {
  const size_t n = positions.size();
  WeldResult r;
  if (n == 0) return r;
  if (auto e = check_triangle_indices(n, indices)) return *e;
  // Uvs of any other length are ignored, and every output uv is then (0, 0).
  const bool with_uvs = uvs && uvs->size() == n;

  // Every vertex's cell is named by the first input vertex that fell into it.
  const float spacing = options.position_epsilon;
  const std::vector<uint32_t> cell =
      first_occurrence<GridKey>(n, [positions, spacing](size_t i) { return grid_key(positions[i], spacing); });

  r.mesh = MeshBuffers::with_capacity(n, indices.size());
  r.remap.assign(n, 0);
  std::vector<Vec2f> uv_sum;
  std::vector<float> members;
  // Per input vertex that created an output vertex: the next creator in the
  // same cell, in creation order; per cell (at its first vertex): the last.
  std::vector<uint32_t> next_creator, last_creator;
  if (with_uvs) {
    next_creator.assign(n, kNone);
    last_creator.assign(n, kNone);
  }

  for (size_t i = 0; i < n; ++i) {
    const Vec2f uv = with_uvs ? (*uvs)[i] : Vec2f{};
    const uint32_t c = cell[i];
    uint32_t match = kNone;
    // The first vertex of a cell always creates an output vertex. Otherwise c < i, so remap[c] is
    // already set.
    if (c != i) {
      if (!with_uvs) {
        match = r.remap[c];
      } else {
        // Compare against each creator's own uv, not the running average.
        for (uint32_t t = c; t != kNone; t = next_creator[t]) {
          if (uv_close((*uvs)[t], uv, options.uv_epsilon)) {
            match = r.remap[t];
            break;
          }
        }
      }
    }
    if (match != kNone) {
      r.remap[i] = match;
      if (with_uvs) uv_sum[match] = uv_sum[match] + uv;
      members[match] += 1.0f;
      continue;
    }
    const auto j = static_cast<uint32_t>(r.mesh.positions.size());
    r.mesh.positions.push_back(positions[i]);
    uv_sum.push_back(uv);
    members.push_back(1.0f);
    if (with_uvs) {
      // The cell's first vertex created an output vertex earlier, so last_creator[c] is already
      // set and the new creator is appended to its chain.
      if (c != i) next_creator[last_creator[c]] = static_cast<uint32_t>(i);
      last_creator[c] = static_cast<uint32_t>(i);
    }
    r.remap[i] = j;
  }

  r.mesh.uvs.resize(r.mesh.positions.size());
  // Each uv is the average over the merged inputs: two inputs at u 0.2 and 0.4 give 0.3.
  for (size_t j = 0; j < r.mesh.uvs.size(); ++j)
    if (members[j] > 0.0f) r.mesh.uvs[j] = {uv_sum[j].x / members[j], uv_sum[j].y / members[j]};

  const size_t complete = indices.size() / 3 * 3;
  for (size_t i = 0; i < complete; i += 3) {
    const uint32_t a = r.remap[indices[i]], b = r.remap[indices[i + 1]], c = r.remap[indices[i + 2]];
    // Drops triangles whose corners were merged, such as two corners falling into one output
    // vertex.
    if (a == c || a == b || b == c) continue;
    r.mesh.add_triangle(a, b, c);
  }

  rebuild_normals(r.mesh);
  r.collapsed = n - r.mesh.positions.size();
  return r;
}

}  // namespace mervane::mesh_edit
