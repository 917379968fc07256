// Packing of polygon caps and rings for the GPU extrusion, and its limits.
#include <gtest/gtest.h>

#include <vector>

#include "vector/gpu_extrusion.hpp"

using mervane::Vec2f;
using namespace mervane::vector;

TEST(ExtrusionPack, OffsetsAreRunningSumsInInputOrder) {
  const std::vector<std::vector<Vec2f>> rings = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                                 {{2, 0}, {4, 0}, {3, 1}}};
  // The square comes first, so its output starts at 0 and the triangle's offsets equal the
  // square's counts; ring_offset 4 is the square's four ring vertices.
  auto pack = pack_extrusion(rings);
  ASSERT_TRUE(pack) << pack.error();
  ASSERT_EQ(pack->metas.size(), 2u);
  const PolygonMeta& a = pack->metas[0];
  const PolygonMeta& b = pack->metas[1];
  EXPECT_EQ(a.output_vertex_offset, 0u);
  EXPECT_EQ(b.base_vertex_offset, a.base_vertex_count);
  EXPECT_EQ(b.base_index_offset, a.base_index_count);
  EXPECT_EQ(b.ring_offset, 4u);
  // Each output holds twice the cap plus four vertices and six indices per edge: 16 and 24 for the
  // square, 12 vertices for the triangle.
  EXPECT_EQ(b.output_vertex_offset, 2 * a.base_vertex_count + 16);
  EXPECT_EQ(b.output_index_offset, 2 * a.base_index_count + 24);
  EXPECT_EQ(pack->vertex_count, b.output_vertex_offset + 2 * b.base_vertex_count + 12);
  EXPECT_EQ(b.bbox_min, (Vec2f{2, 0}));
  // The triangle spans x 2..4 and y 0..1, so its scale is the inverse extent, 1/2 and 1/1.
  EXPECT_EQ(b.bbox_scale, (Vec2f{0.5f, 1.0f}));
  EXPECT_EQ(pack->ring_vertices[4].u_coord, 0.0f);
}

TEST(ExtrusionPack, TheFirstRingWithoutACapIsNamed) {
  const std::vector<std::vector<Vec2f>> rings = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {0, 0}, {1, 0}},
                                                 {{0, 0}, {NAN, 0}, {1, 1}}};
  auto pack = pack_extrusion(rings);
  ASSERT_FALSE(pack);
  // Polygon 1 repeats points and polygon 2 holds a NaN, yet only index 1 is named, so packing
  // stops at the first failure.
  EXPECT_EQ(pack.error(), "polygon 1 failed tessellation (need >=3 valid vertices)");
}

TEST(ExtrusionPack, OutputsBeyondTheDefaultStorageBindingDoNotFit) {
  WGPULimits limits{};
  limits.maxStorageBufferBindingSize = 128u << 20;
  limits.maxBufferSize = 256u << 20;
  limits.maxComputeWorkgroupsPerDimension = 65535;
  auto pack = pack_extrusion(std::vector<std::vector<Vec2f>>{{{0, 0}, {1, 0}, {1, 1}}});
  ASSERT_TRUE(pack);
  EXPECT_TRUE(extrusion_fits(*pack, limits));
  // At 16 bytes per output vertex, 128 MiB / 16 vertices exactly fill the storage binding and one
  // more does not; at 4 bytes per index, 128 MiB / 4 + 1 indices overflow too.
  pack->vertex_count = (128u << 20) / 16;
  EXPECT_TRUE(extrusion_fits(*pack, limits));
  pack->vertex_count += 1;
  EXPECT_FALSE(extrusion_fits(*pack, limits));
  pack->vertex_count = 3;
  pack->index_count = (128u << 20) / 4 + 1;
  EXPECT_FALSE(extrusion_fits(*pack, limits));
}
