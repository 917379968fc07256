#include "scene/text_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "camera/transform.hpp"
#include "scene/glyph_outline.hpp"
#include "vector/tess2d.hpp"

namespace mervane::scene {
namespace {

float length(Vec2f v) { return std::hypot(v.x, v.y); }

// Pieces so that a curve whose second derivative is at most `curvature`
// deviates from its chords by no more than `tolerance`: curvature / (8 n^2).
uint32_t piece_count(float curvature, float tolerance) {
  const double n = std::ceil(std::sqrt(double(curvature) / (8.0 * double(tolerance))));
  if (!(n >= 1.0)) return 1;  // NaN and zero curvature
  return static_cast<uint32_t>(std::min<double>(n, kMaxCurvePieces));
}

// Collects glyph outlines into one path, mapping font units to the pen.
struct PathBuilder final : OutlineReceiver {
  std::vector<SubPath>& path;
  float pen_x = 0, scale = 1;

  explicit PathBuilder(std::vector<SubPath>& p) : path(p) {}
  Vec2f map(Vec2f p) const { return {pen_x + p.x * scale, 0.0f - p.y * scale}; }
  void add(PathSegment s) {
    if (!path.empty() && !path.back().closed) path.back().segments.push_back(s);
  }

  void move_to(Vec2f p) override { path.push_back({map(p), {}, false}); }
  void line_to(Vec2f p) override { add({PathSegment::Kind::Line, {}, {}, map(p)}); }
  void quad_to(Vec2f c, Vec2f p) override { add({PathSegment::Kind::Quadratic, map(c), {}, map(p)}); }
  void cubic_to(Vec2f c1, Vec2f c2, Vec2f p) override {
    add({PathSegment::Kind::Cubic, map(c1), map(c2), map(p)});
  }
  void close() override {
    if (!path.empty()) path.back().closed = true;
  }
};

// Calls `edge(from, to)` for every straight piece of the sub-path, curves
// flattened within `tolerance`, the closing edge last when it is closed.
template <class Edge>
void walk_edges(const SubPath& sub, float tolerance, Edge&& edge) {
  Vec2f cur = sub.start;
  std::vector<Vec2f> pts;
  for (const PathSegment& s : sub.segments) {
    pts.clear();
    if (s.kind == PathSegment::Kind::Line) pts.push_back(s.to);
    else if (s.kind == PathSegment::Kind::Quadratic) flatten_quadratic(cur, s.control1, s.to, tolerance, pts);
    else flatten_cubic(cur, s.control1, s.control2, s.to, tolerance, pts);
    for (Vec2f p : pts) {
      edge(cur, p);
      cur = p;
    }
    cur = s.to;
  }
  if (sub.closed) edge(cur, sub.start);
}

// Quads of one wall: 2k + 1 between the two bevel rings, one more for the
// straight middle when the bevels leave room for it.
uint64_t wall_quads(float depth, float bevel_strength, uint32_t bevel_segments) {
  const float b = bevel_strength > 0.0f ? bevel_strength : 0.0f;
  return 2 * uint64_t(std::max(bevel_segments, 1u)) + 1 + (depth > 2.0f * b ? 1 : 0);
}

}  // namespace

void flatten_quadratic(Vec2f from, Vec2f control, Vec2f to, float tolerance, std::vector<Vec2f>& out) {
  const uint32_t n = piece_count(2.0f * length(from - 2.0f * control + to), tolerance);
  for (uint32_t i = 1; i < n; ++i) {
    const float t = float(i) / float(n), u = 1.0f - t;
    out.push_back(u * u * from + 2.0f * u * t * control + t * t * to);
  }
  out.push_back(to);
}

void flatten_cubic(Vec2f from, Vec2f control1, Vec2f control2, Vec2f to, float tolerance, std::vector<Vec2f>& out) {
  const float bend = std::max(length(from - 2.0f * control1 + control2), length(control1 - 2.0f * control2 + to));
  const uint32_t n = piece_count(6.0f * bend, tolerance);
  for (uint32_t i = 1; i < n; ++i) {
    const float t = float(i) / float(n), u = 1.0f - t;
    out.push_back(u * u * u * from + 3.0f * u * u * t * control1 + 3.0f * u * t * t * control2 + t * t * t * to);
  }
  out.push_back(to);
}

Result<std::vector<SubPath>, std::string> text_path(std::span<const uint8_t> font, std::u32string_view text,
                                                    float size_px) {
  auto face = FontFace::load(font);
  if (!face) return face.error();
  std::vector<SubPath> path;
  PathBuilder builder(path);
  const float s = size_px / float(face->units_per_em());
  builder.scale = s > 1e-6f ? s : 1e-6f;
  for (char32_t c : text) {
    if (c == U'\n') {
      builder.pen_x = 0;
      continue;
    }
    const auto glyph = face->glyph_index(c);
    if (!glyph) continue;
    face->outline(*glyph, builder);
    builder.pen_x += float(face->advance(*glyph).value_or(0)) * builder.scale;
  }
  return path;
}

void add_side_wall(std::vector<TextVertex>& vertices, std::vector<uint32_t>& indices, Vec2f from, Vec2f to,
                   float depth, float bevel_strength, uint32_t bevel_segments) {
  const Vec2f d = to - from;
  const float len = length(d);
  if (!(len >= 1e-6f)) return;
  const Vec2f n{d.y / len, -d.x / len};
  const float b = bevel_strength > 0.0f ? bevel_strength : 0.0f;
  const uint32_t k = std::max(bevel_segments, 1u);

  struct Ring {
    float z;
    Vec2f offset;
  };
  std::vector<Ring> profile;
  profile.reserve(2 * size_t(k) + 3);
  for (uint32_t i = 0; i <= k; ++i) {
    const float r = b * float(i) / float(k);
    profile.push_back({r, n * r});
  }
  if (depth > 2.0f * b) profile.push_back({depth - b, n * b});
  for (uint32_t j = k + 1; j-- > 0;) {
    const float r = b * float(j) / float(k);
    profile.push_back({depth - r, n * r});
  }

  for (size_t i = 0; i + 1 < profile.size(); ++i) {
    const Ring& r0 = profile[i];
    const Ring& r1 = profile[i + 1];
    const auto base = static_cast<uint32_t>(vertices.size());
    for (const auto& [p, z] : {std::pair{from + r0.offset, r0.z}, std::pair{to + r0.offset, r0.z},
                               std::pair{to + r1.offset, r1.z}, std::pair{from + r1.offset, r1.z}})
      vertices.push_back({{p.x, p.y, z}, {n.x, n.y, 0.0f}});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
}

Result<TextMesh, std::string> build_text_mesh(std::span<const uint8_t> font, std::u32string_view text, float size_px,
                                              float depth, float bevel_strength, uint32_t bevel_segments,
                                              uint64_t max_buffer_bytes) {
  auto path = text_path(font, text, size_px);
  if (!path) return path.error();

  // Front cap: every contour at once, even-odd.
  std::vector<std::vector<Vec2f>> contours;
  for (const SubPath& sub : *path) {
    std::vector<Vec2f> c{sub.start};
    walk_edges(sub, kFillTolerance, [&](Vec2f, Vec2f to) { c.push_back(to); });
    if (c.size() > 1 && c.back() == c.front()) c.pop_back();
    contours.push_back(std::move(c));
  }
  std::vector<std::span<const Vec2f>> spans(contours.begin(), contours.end());
  auto fill = vector::tessellate_even_odd(spans);
  if (!fill) return "Tessellation failed: " + fill.error();

  // Sizes before anything is allocated: walls grow with bevel_segments.
  const uint64_t n_fill = fill->vertices.size(), tri_indices = fill->indices.size();
  uint64_t edges = 0;
  for (const SubPath& sub : *path)
    walk_edges(sub, kWallTolerance, [&](Vec2f from, Vec2f to) { edges += length(to - from) >= 1e-6f; });
  const uint64_t quads = edges * wall_quads(depth, bevel_strength, bevel_segments);
  const uint64_t vertex_count = 2 * n_fill + 4 * quads, index_count = 2 * tri_indices + 6 * quads;
  if (vertex_count > UINT32_MAX || index_count > UINT32_MAX || vertex_count * sizeof(TextVertex) > max_buffer_bytes ||
      index_count * sizeof(uint32_t) > max_buffer_bytes)
    return "mesh of " + std::to_string(index_count / 3) + " triangles exceeds the device buffer limit";

  // Built on the y-down path, the solid spans z = 0 .. depth with the cap at
  // z = 0 facing -z and the back cap facing +z, both wound counter-clockwise
  // seen from outside like the walls; a half turn about x then stands the
  // letters upright, the front cap at z = 0 facing +z (the reader) and the
  // solid behind it. Without a depth test the draws paint over each other,
  // so the back cap goes first, then the walls, the front cap last.
  TextMesh mesh;
  const auto n = static_cast<uint32_t>(fill->vertices.size());
  const std::vector<uint32_t>& tris = fill->indices;  // counter-clockwise seen from +z
  mesh.vertices.reserve(2 * size_t(n));
  mesh.indices.reserve(2 * tris.size());
  for (Vec2f p : fill->vertices) mesh.vertices.push_back({{p.x, p.y, 0.0f}, {0.0f, 0.0f, -1.0f}});
  for (Vec2f p : fill->vertices) mesh.vertices.push_back({{p.x, p.y, depth}, {0.0f, 0.0f, 1.0f}});
  for (size_t i = 0; i + 2 < tris.size(); i += 3)
    mesh.indices.insert(mesh.indices.end(), {tris[i] + n, tris[i + 1] + n, tris[i + 2] + n});

  for (const SubPath& sub : *path)
    walk_edges(sub, kWallTolerance, [&](Vec2f from, Vec2f to) {
      add_side_wall(mesh.vertices, mesh.indices, from, to, depth, bevel_strength, bevel_segments);
    });
  for (size_t i = 0; i + 2 < tris.size(); i += 3)
    mesh.indices.insert(mesh.indices.end(), {tris[i], tris[i + 2], tris[i + 1]});

  for (TextVertex& v : mesh.vertices)
    for (int axis : {1, 2}) {
      v.position[axis] = 0.0f - v.position[axis];
      v.normal[axis] = 0.0f - v.normal[axis];
    }
  return mesh;
}

Mat4 text_mesh_transform(const std::array<float, 3>& position, const std::array<float, 3>& rotation_deg, float scale,
                         const std::array<float, 3>& scale_xyz) {
  return camera::compose_trs({position[0], position[1], position[2]},
                             {rotation_deg[0], rotation_deg[1], rotation_deg[2]},
                             {scale_xyz[0] * scale, scale_xyz[1] * scale, scale_xyz[2] * scale});
}

}  // namespace mervane::scene
