// CPU side of the Scene's environment features: the cloud noise volume,
// shape mask and fallback cubes, and the uniform blocks the setters fill.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scene/cloud_shadows.hpp"
#include "scene/clouds.hpp"
#include "scene/ground_plane.hpp"
#include "scene/water_surface.hpp"

namespace mervane::scene {
namespace {

// Checks the environment helpers against fixed expected values: the 3D cloud noise and 2D cloud
// shape byte volumes, the fallback cube layers, the float layouts written by the ground-plane,
// water and cloud uniform fillers, the water grid mesh, and cloud-shadow animation and presets.
// The uniform blocks are read back as plain float arrays by index, and the ground and water tables
// start at float 32. Each test builds its own objects. In the cloud-shadow test the calls run in
// order, so each expectation depends on the advance and preset calls before it.
TEST(CloudNoise, BytesAtKnownTexels) {
  struct Case {
    uint32_t x, y, z;
    uint8_t value;
  };
  const uint32_t n = 64;
  const std::vector<uint8_t> noise = build_cloud_noise(n);
  // Each z slice holds n rows at a 256-byte pitch, so texel (x, y, z) sits at z * n * 256 + y *
  // 256 + x, and only x < n carries data.
  ASSERT_EQ(noise.size(), size_t(n) * n * 256);
  for (const Case& c : {Case{0, 0, 0, 191}, Case{1, 0, 0, 199}, Case{0, 1, 0, 202}, Case{0, 0, 1, 204},
                        Case{10, 20, 30, 45}})
    EXPECT_EQ(noise[size_t(c.z) * n * 256 + c.y * 256 + c.x], c.value) << c.x << "," << c.y << "," << c.z;
  // Row padding past x = N - 1 stays zero.
  for (uint32_t x = n; x < 256; ++x) EXPECT_EQ(noise[5 * 256 + x], 0);
}

TEST(CloudNoise, EdgeByQualityIsCapped) {
  EXPECT_EQ(cloud_noise_size(QualityLevel::Low), 32u);
  EXPECT_EQ(cloud_noise_size(QualityLevel::Medium), 64u);
  EXPECT_EQ(cloud_noise_size(QualityLevel::High), 128u);
  // The edge grows with quality up to 128, so Ultra gets the same volume as High.
  EXPECT_EQ(cloud_noise_size(QualityLevel::Ultra), 128u);
}

TEST(CloudShape, BytesAtKnownTexels) {
  struct Case {
    uint32_t x, y;
    uint8_t value;
  };
  const std::vector<uint8_t> shape = build_cloud_shape();
  // The shape is 256 by 256 single bytes indexed y * 256 + x, and both the opposite corners are
  // expected to be 0.
  ASSERT_EQ(shape.size(), 65536u);
  for (const Case& c : {Case{128, 128, 236}, Case{128, 0, 31}, Case{64, 64, 110}, Case{0, 0, 0}, Case{255, 255, 0}})
    EXPECT_EQ(shape[c.y * 256 + c.x], c.value) << c.x << "," << c.y;
}

TEST(CloudFallbackCubes, LayersAtRowPitch) {
  const std::vector<uint8_t> irr = build_fallback_cube(false), pre = build_fallback_cube(true);
  // 1536 bytes are six 256-byte layer rows, each with one RGBA texel followed by zero padding, so
  // byte 4 of a layer is 0.
  ASSERT_EQ(irr.size(), 1536u);
  const uint8_t layer2[4] = {179, 204, 242, 255};
  EXPECT_EQ(std::memcmp(irr.data() + 2 * 256, layer2, 4), 0);
  const uint8_t pre5[4] = {212, 217, 227, 255};
  EXPECT_EQ(std::memcmp(pre.data() + 5 * 256, pre5, 4), 0);
  EXPECT_EQ(irr[2 * 256 + 4], 0);
}

TEST(GroundPlaneUniforms, DefaultsAndPresetPacking) {
  GroundPlaneParams p;
  p.height = 5.0f;
  GroundPlaneUniforms u;
  fill_ground_plane_uniforms(p, u);
  const float* f = reinterpret_cast<const float*>(&u);
  EXPECT_EQ(f[16 + 13], 5.0f);  // world_transform translation y
  const float expected[] = {1000, 5, 1, 0.0001f, 10, 1, 2, 1, 0.2f, 0.2f, 0.2f, 0.8f,
                            0.6f, 0.6f, 0.6f, 0.8f, 0.4f, 0.4f, 0.4f, 0.4f, 500, 2, 200, 1.5f};
  // Floats 32 to 55 follow the parameter vectors in field order, and the default values are set by
  // GroundPlaneParams itself, since only height was changed.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(f[32 + i], expected[i]) << i;

  ASSERT_TRUE(apply_ground_plane_preset(p, "simple"));
  fill_ground_plane_uniforms(p, u);
  EXPECT_EQ(p.height, 0.0f);
  EXPECT_EQ(u.plane_params[2], 0.0f);  // solid: no grid
  EXPECT_EQ(u.color_params[3], 1.0f);
  // Preset names match exactly, so a capitalised name is rejected.
  EXPECT_FALSE(apply_ground_plane_preset(p, "Simple"));
}

TEST(WaterUniforms, KeepsTimeAndMaskSwitch) {
  WaterSurfaceParams p;
  WaterSurfaceUniforms u;
  fill_water_uniforms(p, u);
  const float* f = reinterpret_cast<const float*>(&u);
  const float expected[] = {1000, 0, 1, 0.7f, 0.1f, 0.3f, 0.6f, 0, 0.1f, 2, 1, 0, 0, 0.8f, 1, 0.2f,
                            0.8f, 0.3f, 5, 0.1f, 1, 0.5f, 1, 0, 2, 0, 20, 0, 0, 0, 0, 0};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(f[32 + i], expected[i]) << i;
  u.wave_params[3] = 3.0f;
  u.foam_params[3] = 1.0f;
  p.foam = true;
  p.debug_mode = 101;
  p.mode = WaterSurfaceMode::Disabled;
  // The second fill must leave wave_params[3] and foam_params[3] as the caller set them, while it
  // rewrites the slots derived from p.
  fill_water_uniforms(p, u);
  EXPECT_EQ(u.wave_params[3], 3.0f);
  EXPECT_EQ(u.foam_params[1], 0.85f);
  EXPECT_EQ(u.foam_params[3], 1.0f);
  EXPECT_EQ(u.debug_params[0], 101.0f);
  EXPECT_EQ(u.surface_params[2], 0.0f);
}

TEST(WaterGrid, VerticesAndIndices) {
  const WaterGrid g = build_water_grid();
  // 1089 is 33 squared vertices, and 6144 is 6 indices for each of 32 by 32 cells, so vertex 33
  // starts the second row.
  ASSERT_EQ(g.vertices.size(), 1089u);
  ASSERT_EQ(g.indices.size(), 6144u);
  EXPECT_EQ(g.vertices[33].position[2], -468.75f);
  EXPECT_EQ(g.vertices[1088].uv[0], 1.0f);
  const uint32_t first[6] = {0, 1, 33, 1, 34, 33};
  // The first cell's triangles are (0, 1, 33) and (1, 34, 33), with vertex 34 diagonal to vertex
  // 0.
  EXPECT_EQ(std::memcmp(g.indices.data(), first, sizeof first), 0);
}

TEST(CloudUniforms, RefreshPacksQualityAndMode) {
  CloudRenderer c;
  c.quality = QualityLevel::Low;
  c.refresh_uniforms();
  const float render[4] = {16, 12, 50, 2};
  EXPECT_EQ(std::memcmp(c.uniforms.render_params, render, 16), 0);
  const float wind[4] = {1, 0, 0.5f, 0.8f};
  EXPECT_EQ(std::memcmp(c.uniforms.wind_params, wind, 16), 0);
  EXPECT_EQ(c.uniforms.sun_direction[3], 0.8f);
  EXPECT_EQ(c.uniforms.camera_pos[1], 10.0f);
}

TEST(CloudShadows, AnimationStepAndPresets) {
  CloudShadowRenderer r;
  r.uniforms.wind_direction = 0.0f;
  r.advance(2.0f);
  EXPECT_EQ(r.uniforms.time, 2.0f);
  // With wind_direction 0, the x speed is the base 0.02 plus strength 1 times elapsed 2 times
  // 0.01, giving 0.04.
  EXPECT_FLOAT_EQ(r.uniforms.cloud_speed[0], 0.02f + 1.0f * 2.0f * 0.01f);
  r.advance(0.0f);  // the speed is recomputed from the base, not accumulated
  // Time accumulates (2 + 0), but the speed is rebuilt from base_speed on each call.
  EXPECT_EQ(r.uniforms.cloud_speed[0], 0.02f);
  EXPECT_EQ(r.uniforms.time, 2.0f);
  r.apply_preset("stormy");
  EXPECT_EQ(r.base_speed[0], 0.05f);
  EXPECT_EQ(r.uniforms.wind_direction, 3.1415927f);
  EXPECT_EQ(r.wind_strength, 3.0f);
  // An unknown preset name is not refused: it sets cloud_speed[1] to 0.01 and the wind strength
  // back to 1.
  r.apply_preset("foo");
  EXPECT_EQ(r.uniforms.cloud_speed[1], 0.01f);
  EXPECT_EQ(r.wind_strength, 1.0f);
  EXPECT_EQ(cloud_shadow_size(QualityLevel::Ultra), 2048u);
}

}  // namespace
}  // namespace mervane::scene
