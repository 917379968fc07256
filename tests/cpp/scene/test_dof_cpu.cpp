// Depth of field: the record of each quality, method names and workgroups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/dof.hpp"

namespace mervane {
namespace {

// Each quality level adds 4 to the maximum blur from 8 and 8 samples from 8. The other fields do
// not depend on the level.
TEST(DepthOfField, RecordOfEachQuality) {
  struct Case {
    uint32_t level;
    float max_blur;
    uint32_t samples;
  } cases[] = {{0, 8.0f, 8}, {1, 12.0f, 16}, {2, 16.0f, 24}, {3, 20.0f, 32}};
  for (const Case& c : cases) {
    const scene::DofUniforms u = scene::default_dof_uniforms(c.level, 200, 100);
    EXPECT_EQ(u.max_blur_radius, c.max_blur);
    EXPECT_EQ(u.sample_count, c.samples);
    EXPECT_EQ(u.quality_level, c.level);
    EXPECT_EQ(u.aperture, 0.1f);
    EXPECT_EQ(u.focus_distance, 10.0f);
    EXPECT_EQ(u.focal_length, 50.0f);
    EXPECT_EQ(u.screen_size[0], 200.0f);
    // The inverse of the height 100.
    EXPECT_EQ(u.inv_screen_size[1], 0.01f);
    EXPECT_EQ(u.debug_mode, 0u);
  }
}

TEST(DepthOfField, MethodNamesAndWorkgroups) {
  EXPECT_EQ(scene::parse_dof_method("gather"), scene::DofMethod::Gather);
  EXPECT_EQ(scene::parse_dof_method("separable"), scene::DofMethod::Separable);
  // Parsing is case-sensitive, and unknown names give an empty optional.
  EXPECT_FALSE(scene::parse_dof_method("Gather"));
  EXPECT_FALSE(scene::parse_dof_method("box"));
  struct Case {
    float v;
    uint32_t groups;
  } cases[] = {{1920, 240}, {1080, 135}, {1, 1}, {0, 0}, {-5, 0}, {std::nanf(""), 0}, {9, 2}};
  for (const Case& c : cases) EXPECT_EQ(scene::dof_groups(c.v), c.groups) << c.v;
}

}  // namespace
}  // namespace mervane
