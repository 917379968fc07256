// The Scene's CPU side: terrain mesh, Globals packing and the padded height rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "util/finite.hpp"
#include "scene/native_text.hpp"
#include "scene/scene.hpp"

namespace mervane {
namespace {

// Checks the CPU-side scene helpers by calling each with hand-picked inputs and comparing the
// results against exact numbers. It covers terrain grid sizing and vertex order, byte offsets in
// the packed Globals block, 256-byte row padding for height uploads, the projection's depth range,
// and the NaN and infinity handling of the clamp helpers and of native text instances. The tests
// share no state. The at helper reads Globals by byte offset, so the checks never name fields.
TEST(SceneMesh, GridOfAtLeastTwoWithTwoTrianglesACell) {
  struct Case {
    uint32_t grid, side;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {128, 128}};
  for (const Case& c : cases) {
    // Grids 0 and 1 are expected to give the same 2 by 2 mesh as grid 2, so the side never drops
    // below two, and each of the (side - 1) squared cells adds six indices.
    const scene::TerrainMesh m = scene::build_terrain_mesh(c.grid);
    EXPECT_EQ(m.vertices.size(), size_t(c.side) * c.side) << c.grid;
    EXPECT_EQ(m.indices.size(), size_t(6) * (c.side - 1) * (c.side - 1)) << c.grid;
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
  }
  // Vertices run row-major, so with grid 3 vertex 5 is row 1, column 2: x is at the right edge
  // 1.5, y is mid-grid at 0, and uv is (1, 0.5).
  const scene::TerrainMesh m = scene::build_terrain_mesh(3);
  // Rows of three from (-1.5, -1.5) to (1.5, 1.5); uv 0..1 along them.
  EXPECT_FLOAT_EQ(m.vertices[0].pos_xy[0], -1.5f);
  EXPECT_FLOAT_EQ(m.vertices[5].pos_xy[0], 1.5f);
  EXPECT_FLOAT_EQ(m.vertices[5].pos_xy[1], 0.0f);
  EXPECT_FLOAT_EQ(m.vertices[5].uv[0], 1.0f);
  EXPECT_FLOAT_EQ(m.vertices[5].uv[1], 0.5f);
  EXPECT_FLOAT_EQ(m.vertices[8].pos_xy[1], 1.5f);
  // Cell (row 1, column 1): a = 4, b = 7, c = 5, d = 8.
  const std::vector<uint32_t> last(m.indices.end() - 6, m.indices.end());
  // Vertices 4 and 5 lie in row 1 and vertices 7 and 8 in row 2, so the two triangles share the
  // 5-7 diagonal.
  EXPECT_EQ(last, (std::vector<uint32_t>{4, 7, 5, 5, 7, 8}));
}

// memcpy keeps the read well defined at any byte offset, where casting the pointer to float would
// not.
float at(const terrain::Globals& g, size_t byte) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&g) + byte, 4);
  return v;
}

TEST(SceneGlobals, FieldsLandAtTheirOffsetsAndTheCameraFormClamps) {
  scene::Scene s;
  for (int i = 0; i < 16; ++i) {
    s.view[i] = float(i);
    s.proj[i] = float(100 + i);
  }
  s.exposure = 2.0f;
  s.height_min = -1.0f;
  s.height_max = 3.0f;
  s.height_exaggeration = 1.5f;
  s.palette_index = 2;
  s.lod_morph = 0.25f;
  s.coarse_factor = 0.5f;
  s.skirt_depth = -3.0f;
  s.skirt_mask = 9;
  const terrain::Globals g = scene::build_globals(s, false);
  EXPECT_EQ(at(g, 4 * 7), 7.0f);
  EXPECT_EQ(at(g, 64 + 4 * 14), 114.0f);
  const float tail[] = {0.4472136f, 0.7155418f, 0.5366563f, 2.0f, 1.0f, 4.0f, 1.5f, 2.0f, 0.25f, 0.5f, -3.0f, 9.0f};
  // From byte 128, exposure is expected at 140, the heights -1 and 3 as 1.0 and 4.0 at 144 and
  // 148, the palette index as a float at 156, coarse_factor at 164, skirt_depth at 168 and
  // skirt_mask at 172.
  for (size_t i = 0; i < std::size(tail); ++i) EXPECT_FLOAT_EQ(at(g, 128 + 4 * i), tail[i]) << i;

  const terrain::Globals c = scene::build_globals(s, true);
  EXPECT_EQ(at(c, 164), 1.0f);
  EXPECT_EQ(at(c, 168), 0.0f);
  s.coarse_factor = s.skirt_depth = std::numeric_limits<float>::quiet_NaN();
  const terrain::Globals n = scene::build_globals(s, true);
  EXPECT_EQ(at(n, 164), 1.0f);
  EXPECT_EQ(at(n, 168), 0.0f);
}

TEST(SceneHeight, RowsArePaddedTo256Bytes) {
  // The pitch rounds width times 4 bytes up to a multiple of 256: 64 floats make exactly 256
  // bytes, and 65 floats make 260 bytes, which round up to 512.
  EXPECT_EQ(scene::height_bytes_per_row(1), 256u);
  EXPECT_EQ(scene::height_bytes_per_row(64), 256u);
  EXPECT_EQ(scene::height_bytes_per_row(65), 512u);
  const std::vector<float> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // 3 rows of 5
  const std::vector<uint8_t> rows = scene::pad_height_rows(values, 5, 3);
  ASSERT_EQ(rows.size(), 768u);
  for (uint32_t r = 0; r < 3; ++r) {
    float row[5];
    std::memcpy(row, rows.data() + r * 256, 20);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(row[i], values[r * 5 + i]);
    for (uint32_t b = 20; b < 256; ++b) ASSERT_EQ(rows[r * 256 + b], 0);
  }
}

TEST(SceneProjection, MapsDepthZeroAtNearAndOneAtFar) {
  const Mat4 p = scene::scene_projection(45.0f, 4.0f / 3.0f, 0.1f, 100.0f);
  EXPECT_FLOAT_EQ(p[0], 1.8106601f);
  EXPECT_FLOAT_EQ(p[5], 2.4142134f);
  for (float z : {0.1f, 100.0f}) {
    // The matrix is column-major, so a view-space point at z = -d gives clip z = p[10] * -d +
    // p[14] and clip w = p[11] * -d, and their ratio must be 0 at near and 1 at far.
    const float clip_z = p[10] * -z + p[14], clip_w = p[11] * -z;
    EXPECT_NEAR(clip_z / clip_w, z == 0.1f ? 0.0f : 1.0f, 1e-6f);
  }
}

TEST(SceneClamps, NanGivesTheLowerBoundAndInfinitiesTheirSide) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v, want_at_least, want_clamped;  // max_or_low(v, 0.1), clamp_or_low(v, 0.1, 5)
  } cases[] = {
      {nan, 0.1f, 0.1f}, {inf, inf, 5.0f}, {-inf, 0.1f, 0.1f}, {2.0f, 2.0f, 2.0f}, {9.0f, 9.0f, 5.0f}, {-1.0f, 0.1f, 0.1f},
  };
  for (const Case& c : cases) {
    // NaN and -infinity fall to the lower bound 0.1, and +infinity stays +infinity, except that
    // clamp_or_low caps it and 9 at 5.
    EXPECT_EQ(max_or_low(c.v, 0.1f), c.want_at_least) << c.v;
    EXPECT_EQ(clamp_or_low(c.v, 0.1f, 5.0f), c.want_clamped) << c.v;
  }
}

TEST(SceneNativeText, NanCornersAndColoursAreStoredAsTheirLowerBound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float uv[4] = {0, 0, 1, 1}, rgba[4] = {nan, 0.5f, 2.0f, -1.0f};
  // The colour is bounded to 0..1, with NaN red giving 0, blue 2 giving 1 and alpha -1 giving 0,
  // and NaN corner inputs are stored as 0.
  const scene::TextOverlayInstance t = scene::native_text_instance(nan, 4.0f, 10.0f, nan, uv, rgba);
  EXPECT_EQ(t.rect_min[0], 0.0f);
  EXPECT_EQ(t.rect_min[1], 4.0f);
  EXPECT_EQ(t.rect_max[0], 0.0f);
  EXPECT_EQ(t.rect_max[1], 0.0f);
  EXPECT_EQ((std::vector<float>(t.color, t.color + 4)), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.0f}));
}

}  // namespace
}  // namespace mervane
