// The tiled terrain renderer's CPU parts: grid mesh, Globals block, device
// limits, read-back de-padding and the device-buffer tally.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/memory_tracker.hpp"
#include "core/readback.hpp"
#include "terrain/spike/device.hpp"
#include "terrain/spike/globals.hpp"
#include "terrain/spike/grid_mesh.hpp"

namespace mervane {
namespace {

// With n = 2 the mesh is a 4 by 4 lattice, the 2 by 2 inner vertices plus one skirt ring, so 9
// cells of 6 indices give 54; positions step by 3 and uv by 1 per vertex, which puts the skirt at
// uv -1 and 2.
TEST(SpikeGridMesh, SmallestGridHasASkirtRingAroundFourInnerVertices) {
  const terrain::GridMesh m = terrain::generate_grid_mesh(2);
  ASSERT_EQ(m.vertices.size(), 16u);
  ASSERT_EQ(m.indices.size(), 54u);
  std::set<float> xs;
  for (const auto& v : m.vertices) xs.insert(v.pos_xy[0]);
  EXPECT_EQ(xs, (std::set<float>{-4.5f, -1.5f, 1.5f, 4.5f}));
  // Vertex (i, j) = (1, 1) is the first inner one; (0, 0) a skirt corner.
  const auto& inner = m.vertices[1 * 4 + 1];
  EXPECT_FLOAT_EQ(inner.pos_xy[0], -1.5f);
  EXPECT_FLOAT_EQ(inner.pos_xy[1], -1.5f);
  EXPECT_FLOAT_EQ(inner.uv[0], 0.0f);
  EXPECT_FLOAT_EQ(inner.uv[1], 0.0f);
  EXPECT_FLOAT_EQ(m.vertices[0].uv[0], -1.0f);
  EXPECT_FLOAT_EQ(m.vertices[15].uv[1], 2.0f);
  // First cell: a, b, a + 1, then a + 1, b, b + 1 with b = a + 4.
  EXPECT_EQ(std::vector<uint32_t>(m.indices.begin(), m.indices.begin() + 6),
            (std::vector<uint32_t>{0, 4, 1, 1, 4, 5}));
  // The highest index is 15, the last vertex, so no triangle points past the vertex array.
  EXPECT_EQ(*std::max_element(m.indices.begin(), m.indices.end()), 15u);
}

// n = 7 gives 9 * 9 vertices and 8 * 8 cells of six indices each, the skirt included.
TEST(SpikeGridMesh, EveryTriangleFacesUp) {
  const terrain::GridMesh m = terrain::generate_grid_mesh(7);
  EXPECT_EQ(m.vertices.size(), 81u);
  EXPECT_EQ(m.indices.size(), 6u * 64u);
  for (size_t t = 0; t < m.indices.size(); t += 3) {
    const auto& a = m.vertices[m.indices[t]].pos_xy;
    const auto& b = m.vertices[m.indices[t + 1]].pos_xy;
    const auto& c = m.vertices[m.indices[t + 2]].pos_xy;
    // World (x, 0, y): the y component of (b - a) x (c - a) is positive.
    const float up = (b[1] - a[1]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[1] - a[1]);
    EXPECT_GT(up, 0.0f) << "triangle " << t / 3;
  }
}

// Default uniforms and a 200 by 100 target: proj[0] is proj[5] divided by the aspect 200 / 100 =
// 2, and the first three values of rest form a unit vector (0.432² + 0.864² + 0.259² ≈ 1).
TEST(SpikeGlobals, ConstructionBlockHoldsTheDefaultCameraAndState) {
  const terrain::SpikeUniforms u;
  const terrain::Globals g = terrain::initial_globals(u, 200, 100);
  const float view[16] = {0.7071067f, -0.3015113f, 0.6396022f, 0, 0, 0.9045340f, 0.4264014f, 0,
                          -0.7071067f, -0.3015113f, 0.6396022f, 0, 0, 0, -4.6904159f, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(g.view[i], view[i], 1e-5f) << i;
  EXPECT_NEAR(g.proj[0], 2.4142134f / 2.0f, 1e-5f);
  EXPECT_NEAR(g.proj[5], 2.4142134f, 1e-5f);
  EXPECT_NEAR(g.proj[10], -1.001001f, 1e-5f);
  EXPECT_EQ(g.proj[11], -1.0f);
  EXPECT_NEAR(g.proj[14], -0.1001001f, 1e-6f);
  // The 12 floats checked across sun_exposure, spacing_h_exag_pad and _pad_tail, four each in that
  // order.
  const float rest[12] = {0.4319342f, 0.8638684f, 0.2591605f, 1, 1, 1, 1, 0, 1, 1, 0, 15};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g.sun_exposure[i], rest[i]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g.spacing_h_exag_pad[i], rest[4 + i]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(g._pad_tail[i], rest[8 + i]);
}

// The view and proj values set in current come back untouched; spacing_h_exag_pad[1] is height_max
// - height_min = 3 - (-2) = 5, [3] is the palette index, and _pad_tail takes lod_morph,
// coarse_factor, skirt_depth and skirt_mask in that order.
TEST(SpikeGlobals, ComposingKeepsTheMatricesAndWritesTheState) {
  terrain::Globals current{};
  current.view[3] = 7.0f;
  current.proj[9] = 8.0f;
  terrain::SpikeUniforms u;
  u.height_min = -2.0f;
  u.height_max = 3.0f;
  u.palette_index = 2;
  u.lod_morph = 0.25f;
  u.coarse_factor = 4.0f;
  u.skirt_depth = 1.5f;
  u.skirt_mask = 5;
  const terrain::Globals g = terrain::compose_globals(u, current);
  EXPECT_EQ(g.view[3], 7.0f);
  EXPECT_EQ(g.proj[9], 8.0f);
  EXPECT_EQ(g.spacing_h_exag_pad[1], 5.0f);
  EXPECT_EQ(g.spacing_h_exag_pad[3], 2.0f);
  const float tail[4] = {0.25f, 4.0f, 1.5f, 5.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g._pad_tail[i], tail[i]);
}

// chained() hands back the address of t.limits, whose nextInChain points at t's native chain, so
// the pointer stays valid only while t does.
TEST(SpikeDevice, LimitTableHandedToTheDevice) {
  terrain::TerrainDeviceLimits t = terrain::terrain_device_limits();
  const WGPULimits* l = t.chained();
  ASSERT_EQ(l, &t.limits);
  ASSERT_EQ(l->nextInChain, &t.native.chain);
  EXPECT_EQ(t.native.chain.sType, static_cast<WGPUSType>(WGPUSType_NativeLimits));
  EXPECT_EQ(t.native.maxNonSamplerBindings, 1000000u);
  struct Case {
    const char* name;
    uint64_t actual, expected;
  } cases[] = {
      {"maxTextureDimension1D", l->maxTextureDimension1D, 2048},
      {"maxTextureDimension2D", l->maxTextureDimension2D, 2048},
      {"maxTextureDimension3D", l->maxTextureDimension3D, 256},
      {"maxTextureArrayLayers", l->maxTextureArrayLayers, 256},
      {"maxBindGroups", l->maxBindGroups, 4},
      {"maxBindingsPerBindGroup", l->maxBindingsPerBindGroup, 1000},
      {"maxDynamicUniformBuffersPerPipelineLayout", l->maxDynamicUniformBuffersPerPipelineLayout, 8},
      {"maxDynamicStorageBuffersPerPipelineLayout", l->maxDynamicStorageBuffersPerPipelineLayout, 4},
      {"maxSampledTexturesPerShaderStage", l->maxSampledTexturesPerShaderStage, 16},
      {"maxSamplersPerShaderStage", l->maxSamplersPerShaderStage, 16},
      {"maxStorageBuffersPerShaderStage", l->maxStorageBuffersPerShaderStage, 4},
      {"maxStorageTexturesPerShaderStage", l->maxStorageTexturesPerShaderStage, 4},
      {"maxUniformBuffersPerShaderStage", l->maxUniformBuffersPerShaderStage, 12},
      {"maxUniformBufferBindingSize", l->maxUniformBufferBindingSize, 16384},
      {"maxStorageBufferBindingSize", l->maxStorageBufferBindingSize, 134217728},
      {"maxVertexBuffers", l->maxVertexBuffers, 8},
      {"maxBufferSize", l->maxBufferSize, 268435456},
      {"maxVertexAttributes", l->maxVertexAttributes, 16},
      {"maxVertexBufferArrayStride", l->maxVertexBufferArrayStride, 2048},
      {"minUniformBufferOffsetAlignment", l->minUniformBufferOffsetAlignment, 256},
      {"minStorageBufferOffsetAlignment", l->minStorageBufferOffsetAlignment, 256},
      {"maxInterStageShaderVariables", l->maxInterStageShaderVariables, 15},
      {"maxComputeWorkgroupStorageSize", l->maxComputeWorkgroupStorageSize, 16352},
      {"maxComputeInvocationsPerWorkgroup", l->maxComputeInvocationsPerWorkgroup, 256},
      {"maxComputeWorkgroupSizeX", l->maxComputeWorkgroupSizeX, 256},
      {"maxComputeWorkgroupSizeY", l->maxComputeWorkgroupSizeY, 256},
      {"maxComputeWorkgroupSizeZ", l->maxComputeWorkgroupSizeZ, 64},
      {"maxComputeWorkgroupsPerDimension", l->maxComputeWorkgroupsPerDimension, 65535},
      {"maxImmediateSize", l->maxImmediateSize, 0},
  };
  // One check per field, named in the message so a failure shows which limit differs.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(Readback, UnpaddingKeepsTheFirstBytesOfEachPaddedRow) {
  // 100 pixels of 4 bytes: rows of 400 bytes 512 apart.
  const uint64_t tight = 400, padded = 512;
  const uint32_t rows = 3;
  std::vector<uint8_t> src(padded * rows);
  // Data bytes stay below 200 and so never equal 0xEE, which fills only the padding; any 0xEE in
  // the output means padding was copied.
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i % padded < tight ? (i / padded * 7 + i) % 200 : 0xEE);
  // Takes the source, the padded stride, the bytes kept per row and the row count; the output is
  // rows * tight bytes.
  const std::vector<uint8_t> out = unpad_rows(src.data(), padded, tight, rows);
  ASSERT_EQ(out.size(), tight * rows);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint64_t b = 0; b < tight; ++b) ASSERT_EQ(out[r * tight + b], src[r * padded + b]) << r << "," << b;
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 0);
}

// A device buffer of 5000 bytes, five times the limit, raises buffer_count and buffer_bytes but
// leaves host_visible_bytes at 0, so a 1000-byte reservation still fits exactly; releasing the
// device buffer twice leaves the counts at 0 and the reservation in place.
TEST(MemoryTracker, DeviceBuffersCountWithoutTouchingTheBudget) {
  GlobalMemoryTracker t(1000);
  t.count_device_buffer(5000);
  auto m = t.metrics();
  EXPECT_EQ(m.buffer_count, 1u);
  EXPECT_EQ(m.buffer_bytes, 5000u);
  EXPECT_EQ(m.host_visible_bytes, 0u);
  EXPECT_TRUE(t.try_reserve_buffer(1000));
  t.release_device_buffer(5000);
  t.release_device_buffer(5000);  // stops at zero
  m = t.metrics();
  EXPECT_EQ(m.buffer_count, 0u);
  EXPECT_EQ(m.buffer_bytes, 0u);
  EXPECT_EQ(m.host_visible_bytes, 1000u);
}

// 600 + 500 = 1100 exceeds the 1000-byte limit, and the error states the current, requested and
// limit figures in bytes.
TEST(MemoryTracker, RefusedReservationNamesTheNumbers) {
  GlobalMemoryTracker t(1000);
  ASSERT_TRUE(t.reserve_buffer(600));
  auto refused = t.reserve_buffer(500);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Memory budget exceeded: current 600 bytes + requested 500 bytes would exceed limit of 1000 bytes");
}

// The tally works on the process-wide tracker, shared with other tests, so only changes from the
// before snapshot are compared; leaving the block must give back both buffers and all 176 bytes.
TEST(MemoryTracker, TallyGivesItsBuffersBackWhenDropped) {
  const MemoryMetrics before = global_memory_tracker().metrics();
  {
    DeviceBufferTally tally;
    tally.add(100);
    tally.add(76);
    const MemoryMetrics during = global_memory_tracker().metrics();
    EXPECT_EQ(during.buffer_count, before.buffer_count + 2);
    EXPECT_EQ(during.buffer_bytes, before.buffer_bytes + 176);
  }
  const MemoryMetrics after = global_memory_tracker().metrics();
  EXPECT_EQ(after.buffer_count, before.buffer_count);
  EXPECT_EQ(after.buffer_bytes, before.buffer_bytes);
}

}  // namespace
}  // namespace mervane
