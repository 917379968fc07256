/*
 * Checks the text parsers for BRDF tile options: shading model names map to numbers regardless of
 * case, and mode names set, clear or keep flags and fields of a BrdfTileRequest, with
 * apply_tile_mode reporting whether it knew the name. The last test pins the exact log line that
 * lists the resulting state.
 */
#include <gtest/gtest.h>

#include "offscreen/tile_options.hpp"

using namespace mervane::offscreen;

TEST(TileOptions, ModelNamesIgnoreCase) {
  EXPECT_EQ(tile_model_number("GGX"), 4u);
  EXPECT_EQ(tile_model_number("Ggx"), 4u);
  EXPECT_EQ(tile_model_number("lambert"), 0u);
  EXPECT_EQ(tile_model_number("PHONG"), 1u);
  EXPECT_EQ(tile_model_number("Disney"), 6u);
  // Unlisted names and names with an extra space give a result that tests false; nothing is
  // trimmed.
  EXPECT_FALSE(tile_model_number("Blinn"));
  EXPECT_FALSE(tile_model_number("ggx "));
  EXPECT_FALSE(tile_model_number(""));
}

TEST(TileOptions, ExclusiveViewModesResetTheOtherFour) {
  BrdfTileRequest r;
  r.g_only = r.dfg_only = r.spec_only = r.roughness_visualize = true;
  // Mode names ignore case here too; NDF sets ndf_only and clears the other four view flags set
  // just above.
  ASSERT_TRUE(apply_tile_mode("NDF", r));
  EXPECT_TRUE(r.ndf_only);
  EXPECT_FALSE(r.g_only || r.dfg_only || r.spec_only || r.roughness_visualize);

  // full clears all five view flags.
  ASSERT_TRUE(apply_tile_mode("full", r));
  EXPECT_FALSE(r.ndf_only || r.g_only || r.dfg_only || r.spec_only || r.roughness_visualize);
}

TEST(TileOptions, AdditiveModesKeepUnnamedFlags) {
  struct Case {
    const char* mode;
    bool BrdfTileRequest::*flag;
  };
  // Each mode, aliases included, sets one debug flag while g_only stays as set beforehand and
  // ndf_only stays off.
  const Case cases[] = {
      {"lambert", &BrdfTileRequest::debug_lambert_only}, {"flatness", &BrdfTileRequest::debug_lambert_only},
      {"diffuse", &BrdfTileRequest::debug_diffuse_only}, {"diffuse_only", &BrdfTileRequest::debug_diffuse_only},
      {"d", &BrdfTileRequest::debug_d},                  {"debug_d", &BrdfTileRequest::debug_d},
      {"ndf_only", &BrdfTileRequest::debug_d},           {"energy", &BrdfTileRequest::debug_energy},
      {"KSKD", &BrdfTileRequest::debug_energy},
  };
  for (const Case& c : cases) {
    BrdfTileRequest r;
    r.g_only = true;
    ASSERT_TRUE(apply_tile_mode(c.mode, r)) << c.mode;
    EXPECT_TRUE(r.*c.flag) << c.mode;
    EXPECT_TRUE(r.g_only) << c.mode;  // not named by the mode
    EXPECT_FALSE(r.ndf_only) << c.mode;
  }
}

TEST(TileOptions, SweepAndEncodingModes) {
  struct Case {
    const char* mode;
    uint32_t component;
  };
  for (const Case& c : {Case{"angle", 2}, Case{"angle_combined", 2}, Case{"angle_spec", 0}, Case{"angle_diffuse", 1}}) {
    BrdfTileRequest r;
    // Preset to 9 so each mode must overwrite the component: angle and angle_combined give 2,
    // angle_spec 0, angle_diffuse 1.
    r.debug_angle_component = 9;
    ASSERT_TRUE(apply_tile_mode(c.mode, r));
    EXPECT_TRUE(r.debug_angle_sweep);
    EXPECT_EQ(r.debug_angle_component, c.component) << c.mode;
  }
  BrdfTileRequest r;
  r.output_mode = 1;
  // Linear and srgb switch output_mode and debug_no_srgb together, in either direction.
  ASSERT_TRUE(apply_tile_mode("Linear", r));
  EXPECT_EQ(r.output_mode, 0u);
  EXPECT_TRUE(r.debug_no_srgb);
  ASSERT_TRUE(apply_tile_mode("srgb", r));
  EXPECT_EQ(r.output_mode, 1u);
  EXPECT_FALSE(r.debug_no_srgb);

  BrdfTileRequest s;
  ASSERT_TRUE(apply_tile_mode("spec_no_nl", s));
  EXPECT_TRUE(s.spec_only && s.debug_spec_no_nl);
}

TEST(TileOptions, UnknownModesChangeNothing) {
  // A trailing space or a near-miss name is neither trimmed nor prefix-matched; the call returns
  // false and g_only stays set.
  for (const char* mode : {"", "bogus", "full ", "angles"}) {
    BrdfTileRequest r;
    r.g_only = true;
    EXPECT_FALSE(apply_tile_mode(mode, r)) << mode;
    EXPECT_TRUE(r.g_only);
    EXPECT_FALSE(r.ndf_only || r.debug_angle_sweep);
  }
}

TEST(TileOptions, MappingLineListsEveryResultingFlag) {
  BrdfTileRequest r;
  ASSERT_TRUE(apply_tile_mode("angle_spec", r));
  // Fields come in a fixed order, booleans as true or false and numbers in decimal; angle_spec
  // turns on angle_sweep with component 0 and leaves out_mode at 1.
  EXPECT_EQ(mode_mapping_line("angle_spec", r),
            "[M4/M2] Mode mapping applied: mode=angle_spec -> ndf_only=false g_only=false dfg_only=false "
            "spec_only=false roughness_visualize=false lambert_only=false diffuse_only=false debug_d=false "
            "spec_no_nl=false energy=false angle_sweep=true angle_comp=0 no_srgb=false out_mode=1");
}
