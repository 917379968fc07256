/*
 * Builds unit-scale primitive meshes from shared pieces: an angle table evaluated once per surface
 * of revolution, a triangulator for row-major vertex lattices, and a disc cap. generate_primitive
 * first predicts each mesh's vertex and index counts with the same clamping the generators apply.
 * It checks those counts and the radii, and only then calls the generator, so oversized requests
 * fail before any allocation. Each generator reserves its full counts and appends vertices before
 * triangles.
 */
#include "geometry/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mervane::geometry {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// cos and sin of (k / n) * 2 pi for k = 0..n; shared by every ring of a
// surface of revolution, so each angle is evaluated once.
struct AngleTable {
  std::vector<float> c, s;
  // Entry n is evaluated at 2 pi and closes the seam, so a ring of n segments reads n + 1 entries.
  explicit AngleTable(uint32_t n) : c(size_t{n} + 1), s(size_t{n} + 1) {
    for (uint32_t k = 0; k <= n; ++k) {
      const float a = static_cast<float>(k) / static_cast<float>(n) * kTwoPi;
      c[k] = std::cos(a);
      s[k] = std::sin(a);
    }
  }
};

// Triangles of a (rows + 1) x (cols + 1) vertex lattice, row-major, whose
// rows run along the first triangle's third corner: for each cell with
// a = r (cols + 1) + k the triangles (a, a + 1, a + cols + 1) and
// (a + 1, a + cols + 2, a + cols + 1), optionally with the winding reversed.
void append_lattice(MeshBuffers& m, uint32_t base, uint32_t rows, uint32_t cols, bool reversed) {
  // The stride is cols + 1 because each row repeats its first vertex at the end for the uv seam.
  // Reversal keeps the same diagonal but swaps the second and third corners of both triangles.
  const uint32_t stride = cols + 1;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t k = 0; k < cols; ++k) {
      const uint32_t a = base + r * stride + k;
      if (reversed) {
        m.add_triangle(a, a + stride, a + 1);
        m.add_triangle(a + 1, a + stride, a + stride + 1);
      } else {
        m.add_triangle(a, a + 1, a + stride);
        m.add_triangle(a + 1, a + stride + 1, a + stride);
      }
    }
  }
}

// Computed in 64 bits; a lattice of 2 by 3 cells takes 12 vertices.
uint64_t lattice_vertices(uint64_t rows, uint64_t cols) { return (rows + 1) * (cols + 1); }

}  // namespace

// Matching is exact and case-sensitive; any other name gives nullopt.
std::optional<PrimitiveKind> parse_primitive_kind(std::string_view name) {
  if (name == "plane") return PrimitiveKind::Plane;
  if (name == "box" || name == "cube") return PrimitiveKind::Cube;
  if (name == "sphere") return PrimitiveKind::Sphere;
  if (name == "cylinder") return PrimitiveKind::Cylinder;
  if (name == "cone") return PrimitiveKind::Cone;
  if (name == "torus") return PrimitiveKind::Torus;
  if (name == "text" || name == "text3d") return PrimitiveKind::Text;
  return std::nullopt;
}

MeshBuffers generate_plane(uint32_t nx, uint32_t ny) {
  // Zero resolutions become one cell. Vertices span -0.5 to 0.5 in x and y, and uv v is flipped so
  // that row 0 has v = 1.
  nx = std::max(nx, 1u);
  ny = std::max(ny, 1u);
  MeshBuffers m = MeshBuffers::with_capacity(lattice_vertices(nx, ny), size_t{6} * nx * ny);
  for (uint32_t j = 0; j <= ny; ++j) {
    const float v = static_cast<float>(j) / static_cast<float>(ny);
    for (uint32_t i = 0; i <= nx; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(nx);
      m.add_vertex({u - 0.5f, v - 0.5f, 0.0f}, {0, 0, 1}, {u, 1.0f - v});
    }
  }
  const uint32_t stride = nx + 1;
  for (uint32_t j = 0; j < ny; ++j) {
    for (uint32_t i = 0; i < nx; ++i) {
      const uint32_t b = j * stride + i;
      // In cell units b, b + stride + 1, b + stride run (0,0), (1,1), (0,1), which is
      // counter-clockwise seen from +Z.
      m.add_triangle(b, b + stride + 1, b + stride);
      m.add_triangle(b, b + 1, b + stride + 1);
    }
  }
  return m;
}

MeshBuffers generate_cube() {
  struct Face {
    Vec3f n, u, v;
  };
  static constexpr Face kFaces[6] = {
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
  };
  MeshBuffers m = MeshBuffers::with_capacity(24, 36);
  for (const Face& f : kFaces) {
    const uint32_t b = static_cast<uint32_t>(m.vertex_count());
    // o is the face corner offset by -u/2 and -v/2 from the face centre n/2, so the quad covers
    // the unit square on that face.
    const Vec3f o = f.n * 0.5f - f.u * 0.5f - f.v * 0.5f;
    m.add_vertex(o, f.n, {0, 0});
    m.add_vertex(o + f.u, f.n, {1, 0});
    m.add_vertex(o + f.u + f.v, f.n, {1, 1});
    m.add_vertex(o + f.v, f.n, {0, 1});
    // u x v points into the cube, so the quad runs o, o + v, o + u + v, o + u
    // to face outward.
    m.add_triangle(b, b + 2, b + 1);
    m.add_triangle(b, b + 3, b + 2);
  }
  return m;
}

MeshBuffers generate_uv_sphere(uint32_t rings, uint32_t segments, float radius) {
  // At the first and last ring sin(theta) is 0, so q is 0 and those rows collapse onto the poles
  // while each keeps one uv per segment.
  rings = std::max(rings, 2u);
  segments = std::max(segments, 3u);
  MeshBuffers m = MeshBuffers::with_capacity(lattice_vertices(rings, segments), size_t{6} * rings * segments);
  const AngleTable phi(segments);
  for (uint32_t r = 0; r <= rings; ++r) {
    const float v = static_cast<float>(r) / static_cast<float>(rings);
    const float theta = v * kPi;
    const float y = std::min(std::max(std::cos(theta) * radius, -radius), radius);
    const float q = std::sin(theta) * radius;
    for (uint32_t s = 0; s <= segments; ++s) {
      const float u = static_cast<float>(s) / static_cast<float>(segments);
      const Vec3f p{phi.c[s] * q, y, phi.s[s] * q};
      // The sphere is centred on the origin, so the normal is the normalised position.
      m.add_vertex(p, safe_normalize(p), {u, 1.0f - v});
    }
  }
  // Rows run from the top pole downward, which makes the unreversed winding face outward.
  append_lattice(m, 0, rings, segments, false);
  return m;
}

void append_disc_cap(MeshBuffers& m, uint32_t segments, float radius, float y, bool facing_up) {
  // c is the centre's index and rim vertex k is c + 1 + k. The rim uvs map the unit circle onto a
  // circle of radius 0.5 about (0.5, 0.5).
  const uint32_t c = static_cast<uint32_t>(m.vertex_count());
  const Vec3f n{0, facing_up ? 1.0f : -1.0f, 0};
  m.add_vertex({0, y, 0}, n, {0.5f, 0.5f});
  const AngleTable angle(segments);
  for (uint32_t k = 0; k <= segments; ++k)
    m.add_vertex({radius * angle.c[k], y, radius * angle.s[k]}, n,
                 {angle.c[k] / 2.0f + 0.5f, angle.s[k] / 2.0f + 0.5f});
  // Angles grow from +X toward +Z, which is clockwise seen from +Y.
  for (uint32_t k = 0; k < segments; ++k) {
    if (facing_up) m.add_triangle(c, c + 2 + k, c + 1 + k);
    else m.add_triangle(c, c + 1 + k, c + 2 + k);
  }
}

MeshBuffers generate_cylinder(uint32_t radial_segments, uint32_t height_segments, float radius, bool caps) {
  // Side rows run from y = -0.5 to 0.5. Each cap adds V + 2 vertices and V triangles, as counted
  // in the capacity.
  const uint32_t V = std::max(radial_segments, 3u), H = std::max(height_segments, 1u);
  const uint64_t side_v = lattice_vertices(H, V), side_i = uint64_t{6} * H * V;
  MeshBuffers m = MeshBuffers::with_capacity(side_v + (caps ? 2 * (uint64_t{V} + 2) : 0),
                                             side_i + (caps ? 6 * uint64_t{V} : 0));
  const AngleTable angle(V);
  for (uint32_t h = 0; h <= H; ++h) {
    const float t = static_cast<float>(h) / static_cast<float>(H);
    const float y = t - 0.5f;
    for (uint32_t i = 0; i <= V; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(V);
      m.add_vertex({radius * angle.c[i], y, radius * angle.s[i]}, {angle.c[i], 0, angle.s[i]}, {u, 1.0f - t});
    }
  }
  // Angles run clockwise seen from +Y and rows run upward, so the plain lattice winding would face
  // inward; hence the reversal.
  append_lattice(m, 0, H, V, true);
  if (caps) {
    append_disc_cap(m, V, radius, 0.5f, true);
    append_disc_cap(m, V, radius, -0.5f, false);
  }
  return m;
}

MeshBuffers generate_cone(uint32_t radial_segments, uint32_t height_segments, float radius, bool cap) {
  const uint32_t V = std::max(radial_segments, 3u), H = std::max(height_segments, 1u);
  const uint64_t side_v = lattice_vertices(H, V), side_i = uint64_t{6} * H * V;
  MeshBuffers m =
      MeshBuffers::with_capacity(side_v + (cap ? uint64_t{V} + 2 : 0), side_i + (cap ? 3 * uint64_t{V} : 0));
  const AngleTable angle(V);
  std::vector<Vec3f> normals(size_t{V} + 1);
  for (uint32_t i = 0; i <= V; ++i) {
    const float c = angle.c[i], s = angle.s[i];
    // For a cone of height 1 and base radius r, the side normal is proportional to (cos, r, sin);
    // with r = 1 it leans 45 degrees. Each column's normal is shared by every row, apex included.
    normals[i] = Vec3f{c, radius, s} / std::sqrt(c * c + radius * radius + s * s);
  }
  for (uint32_t h = 0; h <= H; ++h) {
    const float t = static_cast<float>(h) / static_cast<float>(H);
    // q shrinks linearly to 0 at t = 1, so the top row collapses to the apex.
    const float y = t - 0.5f, q = radius * (1.0f - t);
    for (uint32_t i = 0; i <= V; ++i)
      m.add_vertex({q * angle.c[i], y, q * angle.s[i]}, normals[i],
                   {static_cast<float>(i) / static_cast<float>(V), 1.0f - t});
  }
  append_lattice(m, 0, H, V, true);
  // Only the base at y = -0.5 gets a cap, and it faces down.
  if (cap) append_disc_cap(m, V, radius, -0.5f, false);
  return m;
}

MeshBuffers generate_torus(uint32_t radial_segments, uint32_t tube_segments, float radius, float tube_radius) {
  const uint32_t R = std::max(radial_segments, 3u), T = std::max(tube_segments, 3u);
  // The ring and tube radii are capped at 0.35 and 0.15, so the outer extent a + b stays within
  // 0.5.
  const float a = std::min(radius, 0.35f), b = std::min(tube_radius, 0.15f);
  MeshBuffers m = MeshBuffers::with_capacity(lattice_vertices(R, T), size_t{6} * R * T);
  const AngleTable phi(R), theta(T);
  for (uint32_t i = 0; i <= R; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(R);
    for (uint32_t j = 0; j <= T; ++j) {
      const float v = static_cast<float>(j) / static_cast<float>(T);
      // d is the offset from the ring centre to the tube surface, and its direction is the vertex
      // normal.
      const Vec3f d{b * theta.c[j] * phi.c[i], b * theta.s[j], b * theta.c[j] * phi.s[i]};
      m.add_vertex(Vec3f{a * phi.c[i], 0, a * phi.s[i]} + d, safe_normalize(d), {u, v});
    }
  }
  append_lattice(m, 0, R, T, false);
  return m;
}

GeometryResult<MeshBuffers> generate_primitive(PrimitiveKind kind, const PrimitiveParams& p) {
  // These are the same minimums the generators apply, so the predicted counts match what they
  // build.
  const uint64_t V = std::max(p.radial_segments, 3u);
  const uint64_t H = std::max(p.height_segments, 1u);
  uint64_t vertices = 0, indices = 0;
  std::optional<GeometryError> bad;
  switch (kind) {
    case PrimitiveKind::Plane: {
      const uint64_t nx = std::max(p.resolution[0], 1u), ny = std::max(p.resolution[1], 1u);
      vertices = lattice_vertices(nx, ny), indices = 6 * nx * ny;
      break;
    }
    case PrimitiveKind::Sphere: {
      const uint64_t rings = std::max(p.rings, 2u);
      vertices = lattice_vertices(rings, V), indices = 6 * rings * V;
      bad = check_radius("radius", p.radius);
      break;
    }
    case PrimitiveKind::Cylinder:
      // Each cap is a centre plus V + 1 rim vertices and V triangles. The cylinder has two caps
      // and the cone one.
      vertices = lattice_vertices(H, V) + (p.include_caps ? 2 * (V + 2) : 0);
      indices = 6 * H * V + (p.include_caps ? 6 * V : 0);
      bad = check_radius("radius", p.radius);
      break;
    case PrimitiveKind::Cone:
      vertices = lattice_vertices(H, V) + (p.include_caps ? V + 2 : 0);
      indices = 6 * H * V + (p.include_caps ? 3 * V : 0);
      bad = check_radius("radius", p.radius);
      break;
    case PrimitiveKind::Torus: {
      const uint64_t T = std::max(p.tube_segments, 3u);
      vertices = lattice_vertices(V, T), indices = 6 * V * T;
      bad = check_radius("radius", p.radius);
      if (!bad) bad = check_radius("tube_radius", p.tube_radius);
      break;
    }
    case PrimitiveKind::Cube:
    // Cube and text skip the checks: the cube is fixed at 24 vertices and 36 indices, and text
    // comes back empty.
    case PrimitiveKind::Text: break;
  }
  if (bad) return *bad;
  if (auto e = check_mesh_size(vertices, indices, "this primitive")) return *e;

  switch (kind) {
    case PrimitiveKind::Plane: return generate_plane(p.resolution[0], p.resolution[1]);
    case PrimitiveKind::Cube: return generate_cube();
    case PrimitiveKind::Sphere: return generate_uv_sphere(p.rings, p.radial_segments, p.radius);
    case PrimitiveKind::Cylinder:
      return generate_cylinder(p.radial_segments, p.height_segments, p.radius, p.include_caps);
    case PrimitiveKind::Cone: return generate_cone(p.radial_segments, p.height_segments, p.radius, p.include_caps);
    case PrimitiveKind::Torus:
      return generate_torus(p.radial_segments, p.tube_segments, p.radius, p.tube_radius);
    case PrimitiveKind::Text: break;
  }
  // Reached only for Text.
  return MeshBuffers{};
}

}  // namespace mervane::geometry
