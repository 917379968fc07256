// Extruded text: wall profiles, glyph layout and the even-odd caps, on DejaVu Sans.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "scene/text_mesh.hpp"

namespace mervane {
namespace {

const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> font_bytes() {
  std::ifstream in(kFontPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// z of ring 0 and ring 1 of every quad of a single wall.
std::vector<std::pair<float, float>> quad_heights(const std::vector<scene::TextVertex>& v) {
  std::vector<std::pair<float, float>> out;
  for (size_t i = 0; i + 3 < v.size(); i += 4) out.push_back({v[i].position[2], v[i + 2].position[2]});
  return out;
}

TEST(TextMeshWall, ProfileRings) {
  struct Case {
    float depth, bevel;
    uint32_t segments;
    std::vector<float> z;  // ring heights in order
    std::vector<float> offset;  // ring offsets along the edge normal
  } cases[] = {
      // No bevel: every ring of each bevel coincides; one quad has height.
      {0.2f, 0.0f, 3, {0, 0, 0, 0, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0.2f, 0.05f, 2, {0, 0.025f, 0.05f, 0.15f, 0.15f, 0.175f, 0.2f}, {0, 0.025f, 0.05f, 0.05f, 0.05f, 0.025f, 0}},
      // depth <= 2b: no middle ring, the two bevels overlap.
      {0.1f, 0.05f, 1, {0, 0.05f, 0.05f, 0.1f}, {0, 0.05f, 0.05f, 0}},
      // Segments 0 behave as 1; a negative or NaN bevel is none.
      {0.2f, -1.0f, 0, {0, 0, 0.2f, 0.2f, 0.2f}, {0, 0, 0, 0, 0}},
      {0.2f, NAN, 1, {0, 0, 0.2f, 0.2f, 0.2f}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<scene::TextVertex> v;
    std::vector<uint32_t> idx;
    // Edge along +x: normal (0, -1).
    scene::add_side_wall(v, idx, {1, 2}, {4, 2}, c.depth, c.bevel, c.segments);
    const size_t quads = c.z.size() - 1;
    ASSERT_EQ(v.size(), 4 * quads) << c.bevel;
    ASSERT_EQ(idx.size(), 6 * quads);
    for (size_t q = 0; q < quads; ++q) {
      const scene::TextVertex* r = &v[4 * q];
      EXPECT_NEAR(r[0].position[2], c.z[q], 1e-6f);
      EXPECT_NEAR(r[2].position[2], c.z[q + 1], 1e-6f);
      EXPECT_NEAR(r[0].position[1], 2.0f - c.offset[q], 1e-6f);
      EXPECT_NEAR(r[3].position[1], 2.0f - c.offset[q + 1], 1e-6f);
      EXPECT_FLOAT_EQ(r[1].position[0], 4.0f);
      for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(r[k].normal[1], -1.0f);
        EXPECT_FLOAT_EQ(r[k].normal[2], 0.0f);
      }
      const uint32_t b = uint32_t(4 * q);
      EXPECT_EQ(std::vector<uint32_t>(idx.begin() + 6 * q, idx.begin() + 6 * q + 6),
                (std::vector<uint32_t>{b, b + 1, b + 2, b, b + 2, b + 3}));
    }
  }
}

TEST(TextMeshWall, SquareContourAndShortEdges) {
  std::vector<scene::TextVertex> v;
  std::vector<uint32_t> idx;
  const Vec2f sq[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) scene::add_side_wall(v, idx, sq[i], sq[(i + 1) % 4], 0.2f, 0.0f, 3);
  EXPECT_EQ(v.size(), 4u * 32);
  EXPECT_EQ(idx.size(), 4u * 48);
  const auto heights = quad_heights(std::vector<scene::TextVertex>(v.begin(), v.begin() + 32));
  EXPECT_EQ(std::count_if(heights.begin(), heights.end(), [](auto h) { return h.first != h.second; }), 1);
  scene::add_side_wall(v, idx, {5, 5}, {5, 5.0000005f}, 0.2f, 0.0f, 3);
  EXPECT_EQ(v.size(), 4u * 32);
}

TEST(TextMeshFlatten, WithinToleranceAndBounded) {
  struct Case {
    float tolerance;
  } cases[] = {{0.1f}, {0.5f}};
  for (const Case& c : cases) {
    const Vec2f a{0, 0}, ctl{50, 100}, b{100, 0};
    std::vector<Vec2f> pts;
    scene::flatten_quadratic(a, ctl, b, c.tolerance, pts);
    EXPECT_EQ(pts.back(), b);
    // Each chord's midpoint parameter lies within the tolerance of its chord.
    Vec2f prev = a;
    const float n = float(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
      const float t = (float(i) + 0.5f) / n, u = 1 - t;
      const Vec2f on = u * u * a + 2 * u * t * ctl + t * t * b;
      const Vec2f mid = 0.5f * (prev + pts[i]);
      EXPECT_LE(std::hypot(on.x - mid.x, on.y - mid.y), c.tolerance * 1.01f);
      prev = pts[i];
    }
    std::vector<Vec2f> cubic;
    scene::flatten_cubic(a, {0, 100}, {100, 100}, b, c.tolerance, cubic);
    EXPECT_EQ(cubic.back(), b);
    EXPECT_GT(cubic.size(), pts.size() / 2);
  }
  std::vector<Vec2f> huge;
  scene::flatten_cubic({0, 0}, {0, 1e30f}, {1e30f, 1e30f}, {1e30f, 0}, 0.1f, huge);
  EXPECT_EQ(huge.size(), scene::kMaxCurvePieces);
}

// Sub-paths as comparable tuples of points.
std::vector<std::vector<std::pair<float, float>>> points(const std::vector<scene::SubPath>& path) {
  std::vector<std::vector<std::pair<float, float>>> out;
  for (const scene::SubPath& s : path) {
    out.push_back({{s.start.x, s.start.y}});
    for (const auto& seg : s.segments) out.back().push_back({seg.to.x, seg.to.y});
  }
  return out;
}

TEST(TextMeshLayout, LineFeedAndMissingGlyphs) {
  const std::vector<uint8_t> font = font_bytes();
  ASSERT_FALSE(font.empty());
  auto a = scene::text_path(font, U"A", 32);
  auto b = scene::text_path(font, U"B", 32);
  auto ab = scene::text_path(font, U"A\nB", 32);
  ASSERT_TRUE(a && b && ab);
  auto expect = points(*a);
  for (auto& c : points(*b)) expect.push_back(c);
  EXPECT_EQ(points(*ab), expect);  // B at pen x = 0 on A's baseline

  // A character the font lacks adds nothing and does not move the pen.
  auto plain = scene::text_path(font, U"AB", 32);
  auto gap = scene::text_path(font, U"A\U000E01EFB", 32);
  ASSERT_TRUE(plain && gap);
  EXPECT_EQ(points(*gap), points(*plain));
  auto none = scene::build_text_mesh(font, U"\U000E01EF", 32, 0.2f, 0.0f, 3);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->vertices.empty() && none->indices.empty());

  // The space has an advance but no outline.
  auto spaced = scene::text_path(font, U" A", 32);
  ASSERT_TRUE(spaced);
  EXPECT_GT(spaced->front().start.x, a->front().start.x + 5.0f);
}

TEST(TextMeshLayout, BadFontData) {
  const std::vector<uint8_t> font = font_bytes();
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  const std::vector<uint8_t> cut(font.begin(), font.begin() + 2000);
  for (const auto* bytes : {&junk, &cut, static_cast<const std::vector<uint8_t>*>(nullptr)}) {
    const std::span<const uint8_t> s = bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>();
    auto m = scene::build_text_mesh(s, U"A", 32, 0.2f, 0.0f, 3);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "Invalid font data");
  }
}

float cross(Vec2f a, Vec2f b, Vec2f c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// FreeType's own rendering of "O" (no hinting) marks the inside: every cap
// triangle's centroid is covered, the hole is not, and the cap's area matches
// the rendered coverage, which a filled hole would exceed.
TEST(TextMeshCaps, EvenOddFillMatchesFreeTypeRendering) {
  const std::vector<uint8_t> font = font_bytes();
  constexpr float kSize = 256.0f;
  auto mesh = scene::build_text_mesh(font, U"O", kSize, 0.5f, 0.0f, 1);
  ASSERT_TRUE(mesh);

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), FT_Long(font.size()), 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(kSize)), 0);
  ASSERT_EQ(FT_Load_Char(face, 'O', FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  const int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
  auto coverage = [&](Vec2f p) -> int {
    // Mesh y points up from the baseline; bitmap rows run down from `top`.
    const int col = int(std::floor(p.x - float(left))), row = int(std::floor(float(top) - p.y));
    if (col < 0 || row < 0 || col >= int(bm.width) || row >= int(bm.rows)) return 0;
    return bm.buffer[row * bm.pitch + col];
  };
  double rendered = 0;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) rendered += bm.buffer[r * bm.pitch + c] / 255.0;

  // Front-cap triangles: normal +z.
  double area = 0;
  size_t caps = 0;
  for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
    const auto& v0 = mesh->vertices[mesh->indices[i]];
    if (v0.normal[2] != 1.0f) continue;
    const auto p = [&](size_t k) {
      const auto& v = mesh->vertices[mesh->indices[i + k]];
      return Vec2f{v.position[0], v.position[1]};
    };
    const Vec2f a = p(0), b = p(1), c = p(2);
    ++caps;
    area += std::abs(cross(a, b, c)) / 2;
    EXPECT_GT(coverage((1.0f / 3) * (a + b + c)), 0) << "triangle " << i / 3;
  }
  EXPECT_GT(caps, 8u);
  EXPECT_NEAR(area, rendered, rendered * 0.02);
  // The middle of the O is its hole.
  const float mid_x = float(left) + bm.width / 2.0f, mid_y = float(top) - float(bm.rows) / 2.0f;
  EXPECT_EQ(coverage({mid_x, mid_y}), 0);
  for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
    if (mesh->vertices[mesh->indices[i]].normal[2] != 1.0f) continue;
    Vec2f t[3];
    for (int k = 0; k < 3; ++k) {
      const auto& v = mesh->vertices[mesh->indices[i + k]];
      t[k] = {v.position[0], v.position[1]};
    }
    const Vec2f m{mid_x, mid_y};
    const float s0 = cross(t[0], t[1], m), s1 = cross(t[1], t[2], m), s2 = cross(t[2], t[0], m);
    EXPECT_FALSE((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) << "hole filled";
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// "I" with coincident vertices merged and zero-area faces dropped: every
// edge is shared by exactly two faces, running opposite ways, and every face
// turns counter-clockwise about its outward normal.
TEST(TextMeshCaps, GlyphIMeshIsWatertight) {
  const std::vector<uint8_t> font = font_bytes();
  auto mesh = scene::build_text_mesh(font, U"I", 32, 0.2f, 0.0f, 3);
  ASSERT_TRUE(mesh);
  std::map<std::tuple<float, float, float>, uint32_t> ids;
  std::vector<uint32_t> merged;
  for (const auto& v : mesh->vertices)
    merged.push_back(ids.emplace(std::tuple{v.position[0], v.position[1], v.position[2]}, uint32_t(ids.size()))
                         .first->second);
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  size_t faces = 0;
  for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) {
    const uint32_t f[3] = {merged[mesh->indices[i]], merged[mesh->indices[i + 1]], merged[mesh->indices[i + 2]]};
    if (f[0] == f[1] || f[1] == f[2] || f[0] == f[2]) continue;
    ++faces;
    for (int k = 0; k < 3; ++k) ++edges[{f[k], f[(k + 1) % 3]}];
    const auto& v0 = mesh->vertices[mesh->indices[i]];
    const auto& v1 = mesh->vertices[mesh->indices[i + 1]];
    const auto& v2 = mesh->vertices[mesh->indices[i + 2]];
    float e1[3], e2[3];
    for (int k = 0; k < 3; ++k) e1[k] = v1.position[k] - v0.position[k], e2[k] = v2.position[k] - v0.position[k];
    const float nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(nrm[0] * v0.normal[0] + nrm[1] * v0.normal[1] + nrm[2] * v0.normal[2], 0) << "face " << i / 3;
  }
  EXPECT_EQ(faces, 4u + 8u);  // two caps of two triangles, four walls of two
  for (const auto& [e, n] : edges) {
    EXPECT_EQ(n, 1) << e.first << "-" << e.second;
    EXPECT_EQ(edges.count({e.second, e.first}), 1u) << e.first << "-" << e.second;
  }
}

// The size limit is applied to the exact lists, before any wall is built:
// "I" at 3 segments has 4 edges x 8 quads x 4 vertices plus 2 x 4 cap
// vertices, 136 x 24 bytes.
TEST(TextMeshSize, LimitRefusesBeforeBuilding) {
  const std::vector<uint8_t> font = font_bytes();
  auto fits = scene::build_text_mesh(font, U"I", 32, 0.2f, 0.0f, 3, 136 * sizeof(scene::TextVertex));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->vertices.size(), 136u);
  const struct {
    uint32_t segments;
    uint64_t limit;
  } refused[] = {{3, 136 * sizeof(scene::TextVertex) - 1}, {UINT32_MAX, uint64_t(1) << 40}, {1u << 30, UINT64_MAX}};
  for (const auto& c : refused) {
    auto mesh = scene::build_text_mesh(font, U"I", 32, 0.2f, 0.0f, c.segments, c.limit);
    ASSERT_FALSE(mesh) << c.segments;
    EXPECT_NE(mesh.error().find("triangles exceeds the device buffer limit"), std::string::npos) << mesh.error();
  }
}

TEST(TextMeshTransform, ScaleThenRotateXYZThenTranslate) {
  const Mat4 m = scene::text_mesh_transform({1, 2, 3}, {90, 0, 90}, 2.0f, {1, 2, 3});
  // (1, 0, 0) -> scaled (2, 0, 0) -> Rx keeps it -> Rz(90) -> (0, 2, 0) -> + (1, 2, 3).
  const float x[4] = {1, 0, 0, 1};
  float out[4] = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r] += m[c * 4 + r] * x[c];
  EXPECT_NEAR(out[0], 1, 1e-5);
  EXPECT_NEAR(out[1], 4, 1e-5);
  EXPECT_NEAR(out[2], 3, 1e-5);
  // (0, 1, 0) -> (0, 4, 0) -> Rx(90) -> (0, 0, 4) -> Rz keeps z -> + (1, 2, 3).
  EXPECT_NEAR(m[4 * 1 + 2] + m[12 + 2], 7, 1e-5);
}

}  // namespace
}  // namespace mervane
