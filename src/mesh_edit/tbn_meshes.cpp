/*
 * Builds two fixed TbnMesh inputs for tangent-frame tests: a cube whose faces each get four
 * vertices of their own and two triangles, and a validated grid plane. Because cube faces share no
 * vertices, each corner carries the normal and uvs of its own face.
 */
#include "mesh_edit/tbn_meshes.hpp"

namespace mervane::mesh_edit {

TbnMesh tbn_cube() {
  struct Face {
    Vec3f normal;
    Vec3f corners[4];
  };
  // Corner order is counter-clockwise from outside: on +Z, (p1 - p0) x (p2 - p0) = (2,0,0) x
  // (2,2,0) = (0,0,4).
  static constexpr Face kFaces[] = {
      {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
      {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
      {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
      {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
      {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
      {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
  };
  static constexpr Vec2f kUvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  TbnMesh m;
  m.vertices.reserve(24);
  m.indices.reserve(36);
  for (const Face& f : kFaces) {
    const auto b = static_cast<uint32_t>(m.vertices.size());
    for (int k = 0; k < 4; ++k) m.vertices.push_back({f.corners[k], f.normal, kUvs[k]});
    m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
  }
  return m;
}

GeometryResult<TbnMesh> tbn_plane(uint32_t width, uint32_t height) {
  if (width < 2 || height < 2) return GeometryError::invalid("width and height must be >= 2");
  const uint64_t vertices = uint64_t{width} * height;
  // Sizes are computed in 64 bits before the check, so large sides cannot wrap.
  const uint64_t indices = uint64_t{6} * (width - 1) * (height - 1);
  if (auto e = check_mesh_size(vertices, indices,
                               "a plane of " + std::to_string(width) + " x " + std::to_string(height) + " vertices"))
    return *e;
  TbnMesh m;
  m.vertices.reserve(vertices);
  m.indices.reserve(indices);
  const float du = static_cast<float>(width - 1), dv = static_cast<float>(height - 1);
  for (uint32_t j = 0; j < height; ++j) {
    for (uint32_t k = 0; k < width; ++k) {
      const float u = static_cast<float>(k) / du, v = static_cast<float>(j) / dv;
      m.vertices.push_back({{2.0f * u - 1.0f, 0.0f, 2.0f * v - 1.0f}, {0, 1, 0}, {u, v}});
    }
  }
  for (uint32_t r = 0; r + 1 < height; ++r) {
    for (uint32_t c = 0; c + 1 < width; ++c) {
      const uint32_t i = r * width + c;
      // This winding gives +Y faces, since p1 - p0 lies along +z and p2 - p0 along +x. With width
      // 3, cell (0,0) gives {0,3,1, 1,3,4}.
      m.indices.insert(m.indices.end(), {i, i + width, i + 1, i + 1, i + width, i + width + 1});
    }
  }
  return m;
}

}  // namespace mervane::mesh_edit
