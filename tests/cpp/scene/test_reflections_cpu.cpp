// Planar reflections: the quality table, the uniform record, the settings a
// new renderer takes over and the mirrored camera.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camera/camera.hpp"
#include "scene/reflections.hpp"

namespace mervane {
namespace {

// The expected costs equal (side / 1024)^2 times the kernel size; for example, high gives 4 * 7 =
// 28. Only the two 512 levels are expected within budget.
TEST(PlanarReflections, QualityTableAndCost) {
  struct Case {
    const char* name;
    uint32_t side, kernel;
    float blur, cost;
    bool within;
  } cases[] = {{"low", 512, 3, 4.0f, 0.75f, true},
               {"medium", 512, 5, 8.0f, 1.25f, true},
               {"high", 2048, 7, 12.0f, 28.0f, false},
               {"ultra", 4096, 9, 16.0f, 144.0f, false}};
  for (const Case& c : cases) {
    const auto level = scene::parse_quality_level(c.name);
    ASSERT_TRUE(level) << c.name;
    const scene::ReflectionQuality q = scene::reflection_quality(*level);
    EXPECT_EQ(q.side, c.side) << c.name;
    const terrain::PlanarReflectionUniforms u = scene::default_reflection_uniforms(*level);
    EXPECT_EQ(u.blur_kernel_size, c.kernel) << c.name;
    EXPECT_EQ(u.max_blur_radius, c.blur) << c.name;
    EXPECT_EQ(u.reflection_resolution, float(c.side)) << c.name;
    const auto [cost, within] = scene::reflection_performance(*level, u.blur_kernel_size);
    EXPECT_FLOAT_EQ(cost, c.cost) << c.name;
    EXPECT_EQ(within, c.within) << c.name;
  }
  // Names must match exactly: there is no case folding and no trimming.
  for (const char* bad : {"Medium", "ULTRA", "", "low "}) EXPECT_FALSE(scene::parse_quality_level(bad)) << bad;
}

// Level 0's record holds a y-up plane, identity matrices, a plane size of 100 and fixed fading and
// Fresnel values.
TEST(PlanarReflections, DefaultRecord) {
  const terrain::PlanarReflectionUniforms u = scene::default_reflection_uniforms(0);
  const terrain::ReflectionPlane& p = u.reflection_plane;
  EXPECT_EQ(p.plane_equation[1], 1.0f);
  EXPECT_EQ(p.reflection_matrix[0], 1.0f);
  EXPECT_EQ(p.reflection_view[15], 1.0f);
  EXPECT_EQ(p.plane_center[3], 1.0f);
  EXPECT_EQ(p.plane_size[0], 100.0f);
  EXPECT_EQ(u.enable_reflections, 1u);
  EXPECT_EQ(u.reflection_intensity, 0.8f);
  EXPECT_EQ(u.fresnel_power, 5.0f);
  EXPECT_EQ(u.distance_fade_start, 50.0f);
  EXPECT_EQ(u.distance_fade_end, 200.0f);
  EXPECT_EQ(u.camera_position[3], 1.0f);
}

TEST(PlanarReflections, PlaneRecordAndItsReflectionMatrix) {
  terrain::PlanarReflectionUniforms u = scene::default_reflection_uniforms(1);
  // A value other than identity that the plane setter is expected to reset.
  u.reflection_plane.reflection_view[0] = 7.0f;
  // The normal (0, 2, 0) is stored as unit (0, 1, 0), and d = -n · point = -2. The size keeps only
  // its first two components.
  scene::set_reflection_plane_record(u, {0.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {50.0f, 60.0f, 70.0f});
  const terrain::ReflectionPlane& p = u.reflection_plane;
  EXPECT_EQ(p.plane_equation[0], 0.0f);
  EXPECT_EQ(p.plane_equation[1], 1.0f);
  EXPECT_EQ(p.plane_equation[3], -2.0f);
  EXPECT_EQ(p.plane_center[1], 2.0f);
  EXPECT_EQ(p.plane_center[3], 1.0f);
  EXPECT_EQ(p.plane_size[0], 50.0f);
  EXPECT_EQ(p.plane_size[1], 60.0f);
  EXPECT_EQ(p.plane_size[2], 0.0f);
  EXPECT_EQ(p.reflection_view[0], 1.0f);  // reset to identity
  // Column 1 holds row 1 of [I - 2 n n^T | -2 d n] = (0, -1, 0, 4).
  EXPECT_EQ(p.reflection_matrix[4], 0.0f);
  EXPECT_EQ(p.reflection_matrix[5], -1.0f);
  // -2 * d * n_y = -2 * (-2) * 1 = 4.
  EXPECT_EQ(p.reflection_matrix[7], 4.0f);
  EXPECT_EQ(p.reflection_matrix[15], 1.0f);
}

// A tiny normal and one whose squared length overflows float are still accepted. Zero, NaN and
// infinite components are rejected.
TEST(PlanarReflections, NormalsThatCannotBeNormalised) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::array<float, 3> n;
    bool ok;
  } cases[] = {{{0, 1, 0}, true},   {{1e-30f, 0, 0}, true}, {{0, 0, 0}, false},
               {{nan, 1, 0}, false}, {{inf, 0, 0}, false},  {{3e38f, 3e38f, 0}, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(scene::valid_reflection_normal(c.n), c.ok) << c.n[0];
    if (!c.ok) continue;
    terrain::PlanarReflectionUniforms u{};
    scene::set_reflection_plane_record(u, c.n, {0, 0, 0}, {1, 1, 1});
    const float* e = u.reflection_plane.plane_equation;
    // Every accepted normal is stored with unit length.
    EXPECT_NEAR(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 1.0f, 1e-6f) << c.n[0];
  }
}

// The plane is taken over (d = -3). The intensity is clamped from 4 to 1, the Fresnel power is
// raised from 0 to 0.1 and the fade end is raised to the fade start of 300. The debug mode is
// kept, while the new level's kernel and resolution stay.
TEST(PlanarReflections, TakeOverClampsAndKeepsThePlane) {
  terrain::PlanarReflectionUniforms old = scene::default_reflection_uniforms(0);
  scene::set_reflection_plane_record(old, {0, 1, 0}, {0, 3, 0}, {1, 1, 1});
  old.reflection_intensity = 4.0f;
  old.fresnel_power = 0.0f;
  old.distance_fade_start = 300.0f;
  old.distance_fade_end = 200.0f;
  old.debug_mode = 3;
  terrain::PlanarReflectionUniforms next = scene::default_reflection_uniforms(2);
  scene::take_over_reflection_settings(next, old);
  EXPECT_EQ(next.reflection_plane.plane_equation[3], -3.0f);
  EXPECT_EQ(next.reflection_intensity, 1.0f);
  EXPECT_EQ(next.fresnel_power, 0.1f);
  EXPECT_EQ(next.distance_fade_end, 300.0f);
  EXPECT_EQ(next.debug_mode, 3u);
  EXPECT_EQ(next.blur_kernel_size, 7u);
  EXPECT_EQ(next.reflection_resolution, 2048.0f);
  old.reflection_intensity = std::numeric_limits<float>::quiet_NaN();
  scene::take_over_reflection_settings(next, old);
  EXPECT_EQ(next.reflection_intensity, 0.0f) << "a NaN intensity clamps to 0";
}

TEST(PlanarReflections, MirroredCameraLooksAtTheMirroredTarget) {
  // Camera at (3, 2, 3) looking at the origin, mirror y = 0: the mirrored
  // camera sits at (3, -2, 3) and still looks at the origin.
  const Mat4 view = camera::view_matrix_look_at({3, 2, 3}, {0, 0, 0}, {0, 1, 0});
  const float plane[4] = {0, 1, 0, 0};
  // The view is compared entry by entry with a look-at from (3, -2, 3) toward the origin.
  const scene::MirroredCamera m = scene::mirrored_camera(view, plane);
  EXPECT_NEAR(m.eye[0], 3.0f, 1e-5f);
  EXPECT_NEAR(m.eye[1], 2.0f, 1e-5f);
  const Mat4 want = camera::view_matrix_look_at({3, -2, 3}, {0, 0, 0}, {0, 1, 0});
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.view[i], want[i], 1e-5f) << i;
  // Straight down onto the plane: still a finite matrix.
  const Mat4 down = camera::view_matrix_look_at_pole_safe({0, 5, 0}, {0, 0, 0}, {0, 1, 0});
  // Every one of the 16 entries must be finite.
  for (float v : scene::mirrored_camera(down, plane).view) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace mervane
