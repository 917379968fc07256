// The CPU side of the Scene's light lists: record order after removals, the
// stored forms of spot lights, presets and area lights.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/ltc_area_lights.hpp"
#include "scene/point_spot_lights.hpp"
#include "scene/soft_light_radius.hpp"

namespace mervane {
namespace {

using scene::PointSpotLightList;

// Exercises the light-record helpers without a device. It covers how PointSpotLightList keeps ids
// across a removal, the normalising and clamping that spot_light applies when it stores a light,
// named presets, and how LtcRectAreaLightRenderer derives size floors, power and basis vectors.
// Later checks in the list and area-light tests depend on the adds, removals and updates before
// them.
TEST(PointSpotLightList, RemovalKeepsInsertionOrderAndIdsStable) {
  PointSpotLightList list(8);
  for (float x : {0.0f, 1.0f, 2.0f, 3.0f}) ASSERT_TRUE(list.add(scene::point_light({x, 0, 0}, {1, 1, 1}, 1, 5)));
  // The four adds above received ids 0 to 3, so this removes the record at x = 1, and the later
  // records shift down by one slot.
  ASSERT_TRUE(list.remove(1));
  ASSERT_EQ(list.lights().size(), 3u);
  EXPECT_EQ(list.lights()[0].position[0], 0.0f);
  EXPECT_EQ(list.lights()[1].position[0], 2.0f);
  EXPECT_EQ(list.lights()[2].position[0], 3.0f);
  // Ids 2 and 3 still reach their own records after the shift.
  EXPECT_EQ(list.find(2)->position[0], 2.0f);
  EXPECT_EQ(list.find(3)->position[0], 3.0f);
  EXPECT_EQ(list.find(1), nullptr);
  // Ids are not reused: after ids 0 to 3, the next add returns 4 even though id 1 is free.
  EXPECT_EQ(list.add(scene::point_light({9, 0, 0}, {1, 1, 1}, 1, 5)), 4u);
  EXPECT_EQ(list.find(4), &list.lights().back());
}

TEST(PointSpotLight, SpotLightStoredForms) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 3> dir, want_dir;
    float penumbra, want_penumbra;
  } cases[] = {
      {{0, 0, 0}, {0, -1, 0}, 0.0f, 0.1f},
      {{nan, 1, 0}, {0, -1, 0}, 9.0f, 5.0f},
      {{3, 0, 4}, {0.6f, 0, 0.8f}, 1.0f, 1.0f},
      {{0, -1, 0}, {0, -1, 0}, nan, 0.1f},
      {{0, -1, 0}, {0, -1, 0}, INFINITY, 5.0f},
  };
  // A zero or NaN direction is stored as (0, -1, 0), and (3, 0, 4) becomes (0.6, 0, 0.8) after
  // dividing by length 5. The penumbra is held within [0.1, 5], and NaN goes to 0.1.
  for (const Case& c : cases) {
    const scene::PointSpotLight l = scene::spot_light({0, 0, 0}, c.dir, {1, 1, 1}, 1, 10, 400, 500, c.penumbra);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(l.direction[k], c.want_dir[k]);
    EXPECT_EQ(l.penumbra_softness, c.want_penumbra);
    EXPECT_EQ(l.inner_cone_angle, 400 * scene::kDegToRad);  // unclamped
    EXPECT_EQ(l.light_type, scene::kLightTypeSpot);
  }
  EXPECT_EQ(scene::clamp_penumbra(nan), 0.1f);  // the spot-light penumbra setter's clamp
  EXPECT_EQ(scene::cone_angles(60, 30)[1], 60 * scene::kDegToRad);
  // cone_angles caps both angles at pi, 400 and 500 degrees both exceeding it, unlike the
  // unclamped inner angle that spot_light stores.
  EXPECT_EQ(scene::cone_angles(400, 500), (std::array<float, 2>{scene::kPi, scene::kPi}));
  const auto desk = scene::light_preset("desk_lamp", {1, 2, 3});
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->outer_cone_angle, 40 * scene::kDegToRad);
  // Preset names are case-sensitive.
  EXPECT_FALSE(scene::light_preset("Desk_lamp", {}));
}

TEST(SoftLightRadius, CandlePresetOverwritesTheWholeBlock) {
  const auto candle = scene::soft_light_preset("candle");
  ASSERT_TRUE(candle);
  EXPECT_EQ(scene::effective_range(*candle), 8.5f);
  EXPECT_EQ(candle->light_position, (std::array<float, 3>{0, 2, 0}));
  EXPECT_EQ(candle->falloff_mode, 2u);
  EXPECT_EQ(candle->enabled, 1.0f);
}

TEST(RectAreaLight, PowerAndNormalFollowTheRecord) {
  scene::LtcRectAreaLightRenderer r;
  ASSERT_TRUE(r.add_light(scene::axis_aligned_area_light({0, 5, 0}, 0, -3, {1, 1, 1}, 2)));
  const scene::RectAreaLight& a = r.lights[0];
  EXPECT_EQ(a.width, 0.01f);
  EXPECT_EQ(a.height, 0.01f);
  // Width 0 and height -3 both rise to the 0.01 floor, and power is pi times 0.01 times 0.01 times
  // intensity 2.
  EXPECT_EQ(a.power, 3.1415927f * 0.01f * 0.01f * 2.0f);
  EXPECT_EQ(a.normal, (std::array<float, 3>{0, -1, 0}));
  ASSERT_TRUE(r.add_light(scene::custom_area_light({0, 0, 0}, {2, 0, 0}, {0, 3, 0}, 1, 1, {1, 1, 1}, 1, true)));
  const scene::RectAreaLight& b = r.lights[1];
  EXPECT_EQ(b.right, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(b.up, (std::array<float, 3>{0, 1, 0}));
  // The custom right (2, 0, 0) and up (0, 3, 0) are normalised, and the normal (0, 0, 1) is right
  // cross up.
  EXPECT_EQ(b.normal, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(b.two_sided, 1.0f);
  // An update resets a custom light to the axis-aligned form.
  ASSERT_FALSE(r.update_light(1, scene::axis_aligned_area_light({0, 0, 0}, 1, 1, {1, 1, 1}, 1)));
  EXPECT_EQ(r.lights[1].up, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(r.lights[1].normal, (std::array<float, 3>{0, -1, 0}));
  EXPECT_EQ(r.lights[1].two_sided, 0.0f);
  // The update changed the record in place, so the count stays at the two lights added.
  EXPECT_EQ(r.uniforms.light_count, 2u);
}

}  // namespace
}  // namespace mervane
