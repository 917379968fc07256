/*
 * Checks the two material-set builders. terrain_default_material_set gives four textured layers
 * whose paths are resolved when the set is made, from MERVANE_MATERIAL_DIR or the default
 * assets/materials folder under the working directory. custom_material_set gives one untextured
 * layer. Refused values report the first check that fails, in a fixed order. ScopedEnv sets or
 * unsets the variable for one block.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "../../util/scoped_env.hpp"
#include "terrain/material_set/material_set.hpp"

namespace {

using namespace mervane;
using namespace mervane::render;
using mervane::test::ScopedEnv;

TEST(MaterialSet, TerrainDefaultHasTheFourLayersWithTexturesFromTheMaterialFolder) {
  // A null value unsets the variable, so the default folder under the current working directory is
  // used.
  ScopedEnv env("MERVANE_MATERIAL_DIR", nullptr);
  auto set = terrain_default_material_set();
  ASSERT_TRUE(set) << set.error();
  ASSERT_EQ(set->materials.size(), 4u);
  const auto cwd = std::filesystem::current_path();
  const char* files[] = {"rock_albedo.png", "grass_albedo.png", "dirt_albedo.png", "snow_albedo.png"};
  const float roughness[] = {0.5f, 0.85f, 0.5f, 0.25f};
  for (size_t i = 0; i < 4; ++i) {
    // Paths are absolute: the relative default folder is joined to the working directory.
    EXPECT_EQ(set->texture_paths[i], (cwd / "assets/materials" / files[i]).string());
    EXPECT_EQ(set->materials[i].roughness, roughness[i]);
    EXPECT_EQ(set->materials[i].metallic, 0.0f);
    EXPECT_EQ(set->materials[i].base_color[3], 1.0f);
  }
  EXPECT_EQ(set->materials[0].base_color, (std::array<float, 4>{0.28f, 0.26f, 0.24f, 1.0f}));
  // The printed values 6.0, 1.0 and 4.0 are the defaults, the same ones passed explicitly further
  // down.
  EXPECT_EQ(material_set_repr(*set),
            "MaterialSet(materials=4, triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)");
}

// Each path is read while its variable is set, and compared only after every scope has closed.
TEST(MaterialSet, PathsAreFixedWhenTheSetIsMade) {
  std::optional<std::string> first, relative, later;
  {
    ScopedEnv env("MERVANE_MATERIAL_DIR", "/srv/Textures");
    first = terrain_default_material_set()->texture_paths[1];
  }
  {
    // A relative folder is joined to the working directory, just as the default folder is.
    ScopedEnv env("MERVANE_MATERIAL_DIR", "rel/Dir");
    relative = terrain_default_material_set()->texture_paths[0];
  }
  {
    ScopedEnv env("MERVANE_MATERIAL_DIR", "\xff\xfe");  // not UTF-8: the default folder
    later = terrain_default_material_set()->texture_paths[3];
  }
  EXPECT_EQ(first, "/srv/Textures/grass_albedo.png");
  EXPECT_EQ(relative, (std::filesystem::current_path() / "rel/Dir/rock_albedo.png").string());
  EXPECT_EQ(later, (std::filesystem::current_path() / "assets/materials/snow_albedo.png").string());
}

TEST(MaterialSet, CustomSnapsMetallicAndKeepsOneUntexturedLayer) {
  struct Case {
    float metallic, roughness;
    float stored_metallic;
  } cases[] = {{0.3f, 0.5f, 0.0f}, {0.5f, 0.04f, 0.0f}, {0.51f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f}};
  for (const Case& c : cases) {
    // The green 2.0 lies above 1 and is still kept as given; alpha 1 is appended.
    auto set = custom_material_set({0.5f, 0.25f, 2.0f}, c.metallic, c.roughness);
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->materials.size(), 1u);
    EXPECT_EQ(set->materials[0].metallic, c.stored_metallic);
    EXPECT_EQ(set->materials[0].roughness, c.roughness);
    EXPECT_EQ(set->materials[0].base_color, (std::array<float, 4>{0.5f, 0.25f, 2.0f, 1.0f}));
    // A single empty path marks the one layer as having no texture file.
    EXPECT_EQ(set->texture_paths, std::vector<std::optional<std::string>>{std::nullopt});
  }
}

// The first case has an out-of-range metallic, yet the triplanar message wins. So scale, strength
// and sharpness are checked before metallic and roughness.
TEST(MaterialSet, RefusedValuesGiveTheFirstFailedCheck) {
  const float nan = std::nanf("");
  struct Case {
    std::array<float, 5> v;  // metallic, roughness, triplanar_scale, normal_strength, blend_sharpness
    const char* message;
  } cases[] = {
      {{2.0f, 0.5f, 0.0f, 0.0f, 1.0f}, "triplanar_scale must be > 0"},
      {{0.0f, 0.5f, 1.0f, -1.0f, 1.0f}, "normal_strength must be >= 0"},
      {{0.0f, 0.5f, 1.0f, 0.0f, 0.0f}, "blend_sharpness must be > 0"},
      {{1.2f, 0.5f, 1.0f, 0.0f, 1.0f}, "metallic must be in [0, 1]"},
      {{nan, 0.5f, 1.0f, 0.0f, 1.0f}, "metallic must be in [0, 1]"},
      {{0.0f, 0.03f, 1.0f, 0.0f, 1.0f}, "roughness must be in [0.04, 1.0]"},
      {{0.0f, nan, 1.0f, 0.0f, 1.0f}, "roughness must be in [0.04, 1.0]"},
      {{0.0f, 0.5f, nan, nan, nan}, nullptr},  // NaN passes the triplanar check
  };
  // A NaN metallic or roughness is refused, but NaN for all three scale values passes, because
  // each of their comparisons is false.
  for (const Case& c : cases) {
    auto set = custom_material_set({0, 0, 0}, c.v[0], c.v[1], c.v[2], c.v[3], c.v[4]);
    if (c.message) {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error(), c.message);
    } else {
      EXPECT_TRUE(set);
    }
  }
  // The default set takes the same three trailing values; a normal strength of exactly 0 is
  // accepted.
  EXPECT_EQ(terrain_default_material_set(6.0f, -1.0f, 4.0f).error(), "normal_strength must be >= 0");
  EXPECT_TRUE(terrain_default_material_set(6.0f, 0.0f, 4.0f));
}

}  // namespace
