/*
 * Exercises the camera controller's free functions on a default CameraController whose fields each
 * test sets directly. It checks the orbit eye derived from target, yaw, pitch and distance, and
 * the hand-computed fly view matrix. It also covers switching between orbit and fly modes, pitch
 * clamping, zoom bounds, held-key motion and the zero-to-one depth projection.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/camera_controller.hpp"
#include "viewer/keys.hpp"

namespace mervane::viewer {
namespace {

// Compares component by component; a tolerance of 0 demands bit-for-bit equal floats.
void expect_vec_near(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(CameraController, InitialOrbitEyeLooksAtTheOrigin) {
  CameraController c;
  // The default orbit sits at distance 10 with yaw 0 and pitch -0.3 about the origin, so the eye
  // is (0, 10 sin(-0.3), 10 cos(-0.3)). The second line pins those values as literals.
  expect_vec_near(camera_eye(c), {0.0f, 10.0f * std::sin(-0.3f), 10.0f * std::cos(-0.3f)});
  expect_vec_near(camera_eye(c), {0.0f, -2.9552f, 9.5534f});
}

TEST(CameraController, ViewMatrixMatchesHandComputedLookAt) {
  // Fly camera at (1, 2, 3) looking along +Z: f = (0, 0, 1), s = f x up = (-1, 0, 0), u = (0, 1, 0).
  CameraController c;
  c.mode = CameraMode::Fps;
  c.fly_position = {1.0f, 2.0f, 3.0f};
  Mat4 m = camera_view_matrix(c);
  // Column-major, with columns (s.x, u.x, -f.x, 0) and so on. The last column is (-s·eye, -u·eye,
  // f·eye) = (1, -2, 3) for eye (1, 2, 3).
  const float expected[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, -2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << "element " << i;
}

TEST(CameraController, ToggleRoundTripKeepsEyeAndDirection) {
  CameraController c;
  c.orbit_target = {1.0f, -2.0f, 0.5f};
  c.orbit_yaw = 0.7f;
  // Both eye and view are recorded in orbit mode, so the fly camera must take over the same pose
  // within 1e-4 and hand it back.
  Vec3 eye = camera_eye(c);
  Mat4 view = camera_view_matrix(c);
  toggle_camera_mode(c, CameraMode::Fps);
  expect_vec_near(camera_eye(c), eye);
  Mat4 fly_view = camera_view_matrix(c);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(fly_view[i], view[i], 1e-4f);
  toggle_camera_mode(c, CameraMode::Orbit);
  expect_vec_near(camera_eye(c), eye);
  Mat4 back = camera_view_matrix(c);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], view[i], 1e-4f);

  // Toggling to the mode already active must leave the orbit target exactly as it was, hence the
  // zero tolerance.
  CameraController same = c;
  toggle_camera_mode(same, CameraMode::Orbit);  // already active: nothing changes
  expect_vec_near(same.orbit_target, c.orbit_target, 0.0f);
}

TEST(CameraController, RotateClampsPitchInBothModes) {
  for (CameraMode mode : {CameraMode::Orbit, CameraMode::Fps}) {
    CameraController c;
    c.mode = mode;
    // A huge negative vertical delta pins pitch at +kPitchLimit and a huge positive one at
    // -kPitchLimit, so vertical input is applied with its sign inverted. The horizontal delta of
    // 100 leaves yaw at -0.5 in both modes.
    camera_rotate(c, 100.0f, -1e6f);
    float pitch = mode == CameraMode::Orbit ? c.orbit_pitch : c.fly_pitch;
    float yaw = mode == CameraMode::Orbit ? c.orbit_yaw : c.fly_yaw;
    EXPECT_FLOAT_EQ(pitch, kPitchLimit);
    EXPECT_FLOAT_EQ(yaw, -0.5f);
    camera_rotate(c, 0.0f, 1e6f);
    pitch = mode == CameraMode::Orbit ? c.orbit_pitch : c.fly_pitch;
    EXPECT_FLOAT_EQ(pitch, -kPitchLimit);
  }
}

TEST(CameraController, ZoomScalesOrbitDistanceWithinBoundsAndIgnoresFps) {
  struct Case {
    float amount;
    float expected;
  } cases[] = {{1.0f, 11.0f}, {-1.0f, 9.0f}, {1e6f, 1000.0f}, {-20.0f, 0.1f}};
  for (const Case& k : cases) {
    CameraController c;
    camera_zoom(c, k.amount);
    EXPECT_FLOAT_EQ(c.orbit_distance, k.expected) << k.amount;
  }
  CameraController fps;
  fps.mode = CameraMode::Fps;
  camera_zoom(fps, 5.0f);
  // In fly mode zoom leaves orbit_distance at its default 10.
  EXPECT_FLOAT_EQ(fps.orbit_distance, 10.0f);
}

TEST(CameraController, HeldKeysMoveOnlyTheFlyCamera) {
  struct Case {
    std::set<Key> held;
    bool shift;
    Vec3 expected_motion;  // per second at fly_speed 5 from the initial heading (+Z)
  } cases[] = {
      {{Key::W}, false, {0, 0, 5}},
      {{Key::W, Key::S}, false, {0, 0, 0}},
      {{Key::W, Key::ArrowUp}, false, {0, 0, 5}},
      {{Key::W}, true, {0, 0, 10}},
      {{Key::D}, false, {-5, 0, 0}},
      {{Key::E}, false, {0, 5, 0}},
      {{Key::Q, Key::ArrowLeft}, false, {5, -5, 0}},
  };
  // The fly camera starts at (0, 5, -10) heading +Z. W and S cancel, and ArrowUp adds nothing on
  // top of W. Shift doubles the speed to 10. D moves along -X, the right vector f × up, while E
  // and Q move along ±Y. ArrowLeft moves along +X.
  for (const Case& k : cases) {
    CameraController c;
    c.mode = CameraMode::Fps;
    camera_move(c, held_axes(k.held, k.shift), 1.0f);
    expect_vec_near(c.fly_position, {k.expected_motion.x, 5.0f + k.expected_motion.y, -10.0f + k.expected_motion.z});

    CameraController orbit;
    // In orbit mode the same keys must leave the fly position untouched bit for bit.
    camera_move(orbit, held_axes(k.held, k.shift), 1.0f);
    expect_vec_near(orbit.fly_position, {0.0f, 5.0f, -10.0f}, 0.0f);
  }
}

TEST(CameraController, ViewerProjectionHasDepthZeroToOne) {
  // With a 90° field of view the focal term is 1, so p[0] = 1 / aspect 2 = 0.5 and p[5] = 1. The
  // lambda divides clip z by clip w for a view-space z.
  Mat4 p = viewer_projection(90.0f, 2.0f, 1.0f, 11.0f);
  EXPECT_NEAR(p[0], 0.5f, 1e-6f);
  EXPECT_NEAR(p[5], 1.0f, 1e-6f);
  // A point on the near plane maps to depth 0, on the far plane to 1.
  auto depth = [&](float z) { return (p[10] * z + p[14]) / (p[11] * z); };
  EXPECT_NEAR(depth(-1.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(depth(-11.0f), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace mervane::viewer
