/*
 * Tests for the camera maths. They cover argument checks for a look-at camera, parsing of the
 * clip-space name, the order of accumulation in a matrix product, the perspective matrix in both
 * clip spaces, the normal matrix, and depth-of-field limits. Each test calls free functions of
 * mervane::camera on fixed inputs and reads matrix elements through mervane::at. Checks that can
 * fail return an optional error text, which is empty when the input passes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camera/camera.hpp"
#include "camera/dof.hpp"
#include "camera/matrix.hpp"
#include "camera/transform.hpp"

using mervane::Mat4;
using mervane::Vec3;
namespace camera = mervane::camera;

namespace {
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

TEST(ValidateCameraLookAt, ReportsTheFirstFailedCheckInOrder) {
  struct Case {
    Vec3 eye, target, up;
    float fovy, znear, zfar;
    const char* error;  // null: passes
  };
  // Each failing case also breaks the checks after it, for example a zero up vector or a zero
  // fovy, so only the first failed check is reported. Up (0, 0, 7) is parallel to the view
  // direction, and eye equal to target gives the same colinear error. A znear of -0.0 fails the
  // check for a value above zero.
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 60, 0.1f, 100, nullptr},
      {{0, 0, kNan}, {0, 0, 0}, {0, 0, 0}, 0, 0, 0, "eye/target/up components must be finite"},
      {{0, 0, 5}, {0, 0, 5}, {0, 1, 0}, 0, 0, 0, "up vector must not be colinear with view direction"},
      {{0, 0, 5}, {0, 0, 0}, {0, 0, 7}, 0, 0, 0, "up vector must not be colinear with view direction"},
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 180, 0, 0, "fovy_deg must be finite and in (0, 180)"},
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 60, -0.0f, 0, "znear must be finite and > 0"},
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 60, 1, 1, "zfar must be finite and > znear"},
      {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 60, 1, kInf, "zfar must be finite and > znear"},
  };
  for (const Case& c : cases) {
    auto e = camera::validate_camera_look_at(c.eye, c.target, c.up, c.fovy, c.znear, c.zfar);
    if (c.error) {
      ASSERT_TRUE(e.has_value()) << c.error;
      EXPECT_EQ(*e, c.error);
    } else {
      EXPECT_FALSE(e.has_value()) << *e;
    }
  }
}

TEST(ClipSpace, NamesMatchByteForByte) {
  EXPECT_EQ(camera::parse_clip_space("wgpu"), camera::ClipSpace::Wgpu);
  EXPECT_EQ(camera::parse_clip_space("gl"), camera::ClipSpace::Gl);
  for (const char* bad : {"GL", "", "wgpu ", "Wgpu"}) EXPECT_FALSE(camera::parse_clip_space(bad));
  // Matching is byte for byte: there is no case folding or trimming, and the name does not stop at
  // an embedded NUL.
  EXPECT_FALSE(camera::parse_clip_space(std::string_view("gl\0", 3)));
  EXPECT_EQ(camera::clip_space_error(), "clip_space must be 'wgpu' or 'gl'");
}

TEST(Mat4Mul, AccumulatesColumnsInOrder) {
  // 1 + 1e8 - 1e8 in that order is 0 in single precision; another order gives 1.
  Mat4 a{};
  // Row 0 of a holds 1, 1e8 and -1e8, and b supplies a one for each. Element (0, 0) of the product
  // is therefore their sum accumulated in column order.
  mervane::at(a, 0, 0) = 1, mervane::at(a, 0, 1) = 1e8f, mervane::at(a, 0, 2) = -1e8f;
  Mat4 b{};
  b[0] = b[1] = b[2] = 1;
  EXPECT_EQ(mervane::at(camera::mat4_mul(a, b), 0, 0), 0.0f);
}

TEST(Perspective, DefaultClipSpaceIsTheRemappedGlMatrix) {
  const Mat4 gl = camera::perspective(60, 1.5f, 0.1f, 100, camera::ClipSpace::Gl);
  const Mat4 wgpu = camera::perspective(60, 1.5f, 0.1f, 100, camera::ClipSpace::Wgpu);
  for (int c = 0; c < 4; ++c) {
    // Only row 2 differs: the Wgpu row is half of Gl's row 2 plus half of its row 3. This maps
    // clip depth from [-1, 1] to [0, 1], while the other rows are identical.
    EXPECT_EQ(mervane::at(wgpu, 2, c), 0.5f * mervane::at(gl, 2, c) + 0.5f * mervane::at(gl, 3, c));
    for (int r : {0, 1, 3}) EXPECT_EQ(mervane::at(wgpu, r, c), mervane::at(gl, r, c));
  }
}

TEST(NormalMatrix, OfAScaleIsTheReciprocalScale) {
  // For a diagonal scale the normal matrix is the reciprocal of each factor: 0.5, -0.25 and 2,
  // with the w entry left at 1.
  const Mat4 n = camera::normal_matrix(camera::scaling(2, -4, 0.5f));
  EXPECT_FLOAT_EQ(mervane::at(n, 0, 0), 0.5f);
  EXPECT_FLOAT_EQ(mervane::at(n, 1, 1), -0.25f);
  EXPECT_FLOAT_EQ(mervane::at(n, 2, 2), 2.0f);
  EXPECT_EQ(mervane::at(n, 3, 3), 1.0f);
}

TEST(DepthOfField, FarLimitIsInfiniteFromTheHyperfocalDistanceOn) {
  const float h = camera::hyperfocal_distance(50, 2, 0.03f);
  // The far limit turns infinite somewhere between h - 60 and h - 50 for these arguments.
  EXPECT_TRUE(std::isinf(camera::depth_of_field_range(50, 2, h - 50, 0.03f).far_distance));
  EXPECT_TRUE(std::isfinite(camera::depth_of_field_range(50, 2, h - 60, 0.03f).far_distance));
  EXPECT_EQ(camera::check_positive("depth", 0.0f), "depth must be finite and > 0");
  // There is no tolerance: zero fails, while a value as small as 1e-30 passes.
  EXPECT_FALSE(camera::check_positive("depth", 1e-30f));
}
