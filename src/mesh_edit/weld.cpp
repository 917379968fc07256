#include "mesh_edit/weld.hpp"

#include <cmath>
#include <string>

#include "mesh_edit/grid_key.hpp"

namespace mervane::mesh_edit {
namespace {

constexpr uint32_t kNone = UINT32_MAX;

std::optional<GeometryError> check_triangle_indices(size_t n, std::span<const uint32_t> idx) {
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
  const bool with_uvs = uvs && uvs->size() == n;

  r.mesh = MeshBuffers::with_capacity(n, indices.size());
  r.remap.assign(n, 0);
  std::vector<Vec2f> uv_sum;
  std::vector<float> members;
  // Output vertices of one cell form a list in creation order.
  std::vector<uint32_t> next_in_cell;
  std::vector<uint32_t> cell_head, cell_tail;
  FlatKeyMap<GridKey> cells(n);

  for (size_t i = 0; i < n; ++i) {
    const Vec2f uv = with_uvs ? (*uvs)[i] : Vec2f{};
    auto [cell, created] = cells.find_or_insert(grid_key(positions[i], options.position_epsilon));
    uint32_t match = kNone;
    if (!created) {
      if (!with_uvs) {
        match = cell_head[cell];
      } else {
        for (uint32_t t = cell_head[cell]; t != kNone; t = next_in_cell[t]) {
          if (uv_close(r.mesh.uvs[t], uv, options.uv_epsilon)) {
            match = t;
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
    r.mesh.uvs.push_back(uv);
    uv_sum.push_back(uv);
    members.push_back(1.0f);
    next_in_cell.push_back(kNone);
    if (created) {
      cell_head.push_back(j);
      cell_tail.push_back(j);
    } else {
      next_in_cell[cell_tail[cell]] = j;
      cell_tail[cell] = j;
    }
    r.remap[i] = j;
  }

  // The stored uvs were the creators' (used for matching); now the averages.
  for (size_t j = 0; j < r.mesh.uvs.size(); ++j)
    if (members[j] > 0.0f) r.mesh.uvs[j] = {uv_sum[j].x / members[j], uv_sum[j].y / members[j]};

  const size_t complete = indices.size() / 3 * 3;
  for (size_t i = 0; i < complete; i += 3) {
    const uint32_t a = r.remap[indices[i]], b = r.remap[indices[i + 1]], c = r.remap[indices[i + 2]];
    if (a == c || a == b || b == c) continue;
    r.mesh.add_triangle(a, b, c);
  }

  rebuild_normals(r.mesh);
  r.collapsed = n - r.mesh.positions.size();
  return r;
}

}  // namespace mervane::mesh_edit
