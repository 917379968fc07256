/*
 * Tests for keyframed camera animation. Keys stay sorted by time. Frame counts come from duration
 * and frame rate and saturate at UINT32_MAX. Evaluation follows a Catmull-Rom spline in single
 * precision and is clamped to the key range. Each test builds a CameraAnimation through
 * add_keyframe, usually via with_phi_keys, and then reads keyframes, duration, frame_count,
 * evaluate or repr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation/camera_animation.hpp"

using mervane::animation::CameraAnimation;
using mervane::animation::CameraKeyframe;
using mervane::animation::CameraState;

namespace {

// Only phi varies between keys; theta, radius and fov are fixed at 30, 10 and 60, and the
// evaluation test checks those three values in every case.
CameraAnimation with_phi_keys(std::initializer_list<std::pair<float, float>> keys) {
  CameraAnimation a;
  for (auto [t, phi] : keys) a.add_keyframe({t, phi, 30.0f, 10.0f, 60.0f});
  return a;
}

}  // namespace

// Keys inserted at times 2, 0, 1, 1 come back as 0, 1, 1, 2. The two keys at time 1 keep phi 3
// before phi 4, so keys with equal times stay in insertion order.
TEST(CameraAnimation, KeysStayInTimeOrderAndEqualTimesKeepInsertionOrder) {
  CameraAnimation a;
  a.add_keyframe({2, 1, 0, 0, 0});
  a.add_keyframe({0, 2, 0, 0, 0});
  a.add_keyframe({1, 3, 0, 0, 0});
  a.add_keyframe({1, 4, 0, 0, 0});
  ASSERT_EQ(a.keyframe_count(), 4u);
  const float times[] = {0, 1, 1, 2}, phis[] = {2, 3, 4, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(a.keyframes()[i].time, times[i]);
    EXPECT_EQ(a.keyframes()[i].phi, phis[i]);
  }
  EXPECT_EQ(a.duration(), 2.0f);
}

// A NaN compares false with every time, so it has no place in the sorted list and is refused.
TEST(CameraAnimation, NaNTimeIsRefusedAndLeavesTheListUnchanged) {
  CameraAnimation a = with_phi_keys({{0, 0}, {1, 1}});
  EXPECT_FALSE(a.add_keyframe({std::nanf(""), 0, 0, 0, 0}));
  EXPECT_EQ(a.keyframe_count(), 2u);
}

// Counts match duration times fps plus one: 10 s at 30 fps gives 301, and 0.5 s at 24 fps gives
// 13. No keys, a single key, keys only at negative times, or fps 0 give 0. Huge or infinite
// products saturate at UINT32_MAX.
TEST(CameraAnimation, FrameCounts) {
  struct Case {
    std::vector<float> times;
    uint32_t fps;
    uint32_t frames;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {{}, 30, 0},
      {{0, 10}, 30, 301},
      {{0, 0.5f}, 24, 13},
      {{0}, 30, 0},
      {{-2, -1}, 30, 0},
      {{0, 10}, 0, 0},
      {{0, 1e30f}, 60, UINT32_MAX},
      {{0, inf}, 1, UINT32_MAX},
      {{0, 4294967040.0f}, 1, 4294967041u},  // largest float below 2^32 still counts exactly
  };
  for (const Case& c : cases) {
    CameraAnimation a;
    for (float t : c.times) a.add_keyframe({t, 0, 0, 0, 0});
    // The cases carry no label, so the key count and fps identify a failing case.
    EXPECT_EQ(a.frame_count(c.fps), c.frames) << c.times.size() << " keys, fps " << c.fps;
  }
}

// All weight falls on the second point at u = 0 and on the third at u = 1, so each segment passes
// through its two inner keys. Weights summing to one keep a constant curve constant.
TEST(CameraAnimation, CatmullRomWeightsSumToOneAndInterpolateTheEnds) {
  for (float u : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    auto w = mervane::animation::catmull_rom_weights(u);
    EXPECT_FLOAT_EQ(w.w0 + w.w1 + w.w2 + w.w3, 1.0f) << u;
  }
  auto w0 = mervane::animation::catmull_rom_weights(0.0f);
  EXPECT_EQ(w0.w1, 1.0f);
  EXPECT_EQ(w0.w0 + w0.w2 + w0.w3, 0.0f);
  auto w1 = mervane::animation::catmull_rom_weights(1.0f);
  EXPECT_EQ(w1.w2, 1.0f);
}

TEST(CameraAnimation, EvaluatesTheSplineInSinglePrecision) {
  struct Case {
    const char* what;
    CameraAnimation anim;
    double time;
    float phi;
  };
  // The expected values agree with a missing outer neighbour that repeats the end key. With points
  // 0, 0, 10, 10 the curve is 5u + 15u² - 10u³, which gives 2.03125 at u = 0.25 and 5 at u = 0.5.
  // At a repeated time, the last segment yields the first key's value and an inner segment yields
  // the second key's value.
  const Case cases[] = {
      {"midpoint of two keys", with_phi_keys({{0, 0}, {1, 10}}), 0.5, 5.0f},
      {"ease-in, not linear", with_phi_keys({{0, 0}, {1, 10}}), 0.25, 2.03125f},
      {"clamped before the first key", with_phi_keys({{0, 0}, {1, 10}}), -3, 0.0f},
      {"clamped after the last key", with_phi_keys({{0, 0}, {1, 10}}), 7, 10.0f},
      {"passes through an inner key", with_phi_keys({{0, 0}, {1, 10}, {2, 0}}), 1, 10.0f},
      {"overshoots towards the peak", with_phi_keys({{0, 0}, {1, 10}, {2, 0}}), 0.5, 5.625f},
      {"single key at any time", with_phi_keys({{3, 7}}), -100, 7.0f},
      {"zero-length last segment", with_phi_keys({{0, 0}, {1, 5}, {1, 9}}), 1, 5.0f},
      {"zero-length inner segment", with_phi_keys({{0, 0}, {1, 5}, {1, 9}, {2, 20}}), 1, 9.0f},
  };
  for (const Case& c : cases) {
    // Every case has at least one key, so evaluate must return a state.
    std::optional<CameraState> s = c.anim.evaluate(c.time);
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->phi, c.phi) << c.what;
    EXPECT_EQ(s->theta, 30.0f) << c.what;
    EXPECT_EQ(s->radius, 10.0f) << c.what;
    EXPECT_EQ(s->fov, 60.0f) << c.what;
  }
}

// Just below time 1, evaluation stays on the segment that ends at phi 5 and approaches it from
// below. There is no early jump towards the 9 held by the second key at the same time.
TEST(CameraAnimation, JustBeforeARepeatedTimeUsesTheFirstSegment) {
  CameraAnimation a = with_phi_keys({{0, 0}, {1, 5}, {1, 9}});
  std::optional<CameraState> s = a.evaluate(0.999);
  ASSERT_TRUE(s);
  EXPECT_GT(s->phi, 4.9f);
  EXPECT_LT(s->phi, 5.0f);
}

// An empty animation gives no state. A NaN time is not refused: it flows into every field of the
// state.
TEST(CameraAnimation, NoKeysGiveNoStateAndNaNTimeGivesNaNValues) {
  EXPECT_FALSE(CameraAnimation{}.evaluate(1.0));
  std::optional<CameraState> s = with_phi_keys({{0, 0}, {1, 10}}).evaluate(std::nan(""));
  ASSERT_TRUE(s);
  EXPECT_TRUE(std::isnan(s->phi) && std::isnan(s->theta) && std::isnan(s->radius) && std::isnan(s->fov));
}

// Durations and state fields print with two decimals, so 12.345 shows as 12.35.
TEST(CameraAnimation, Reprs) {
  EXPECT_EQ(repr(CameraAnimation{}), "CameraAnimation(keyframes=0, duration=0.00s)");
  EXPECT_EQ(repr(with_phi_keys({{0, 0}, {5, 1}, {10, 2}})), "CameraAnimation(keyframes=3, duration=10.00s)");
  EXPECT_EQ(repr(CameraState{45.5f, 30.0f, 12.345f, 60.0f}),
            "CameraState(phi=45.50, theta=30.00, radius=12.35, fov=60.00)");
}
