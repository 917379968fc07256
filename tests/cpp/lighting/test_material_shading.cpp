/*
 * Tests the material-shading helpers. parse_brdf_model and brdf_model_name map the thirteen model
 * names to BrdfModel values 0 to 12 and back. make_material_shading checks the model name and then
 * each parameter range in a fixed order, reporting only the first failure. fmt::plain_f32 prints
 * the values that appear in those messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lighting/material_shading.hpp"
#include "util/format.hpp"

namespace mervane::lighting {
namespace {

// Names must match exactly, case and trailing space included; "GGX" is not accepted as a
// shorthand.
TEST(MaterialShading, ModelNamesMatchExactly) {
  const char* names[] = {"Lambert", "Phong", "BlinnPhong", "OrenNayar", "CookTorranceGgx", "CookTorranceBeckmann",
                         "DisneyPrincipled", "AshikhminShirley", "Ward", "Toon", "Minnaert", "Subsurface", "Hair"};
  for (uint32_t i = 0; i < 13; ++i) {
    EXPECT_EQ(parse_brdf_model(names[i]), static_cast<BrdfModel>(i)) << names[i];
    EXPECT_STREQ(brdf_model_name(static_cast<BrdfModel>(i)), names[i]);
  }
  for (const char* bad : {"cooktorranceggx", "Lambert ", "", "GGX"}) EXPECT_FALSE(parse_brdf_model(bad)) << bad;
}

// The checks run in this order: model, roughness, metallic, sheen, clearcoat, subsurface,
// anisotropy. So Ward with roughness 2 and metallic 2 reports only roughness. The bounds are
// inclusive (the Hair row uses 1 and -1). 1.0000001 is rejected, so there is no tolerance. An
// all-NaN row is accepted.
TEST(MaterialShading, ChecksStopAtTheFirstOutOfRangeValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* brdf;
    float roughness, metallic, sheen, clearcoat, subsurface, anisotropy;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {"CookTorranceGgx", 0.5f, 0, 0, 0, 0, 0, nullptr},
      {"cooktorranceggx", 0.5f, 0, 0, 0, 0, 0, "Unknown BRDF model: cooktorranceggx"},
      {"Lambert ", 0.5f, 0, 0, 0, 0, 0, "Unknown BRDF model: Lambert "},
      {"Hair", 1.0f, 1, 1, 1, 1, -1.0f, nullptr},
      {"Ward", 2.0f, 2.0f, 0, 0, 0, 0, "roughness must be in [0,1], got 2"},
      {"Ward", 1.0000001f, 0, 0, 0, 0, 0, "roughness must be in [0,1], got 1.0000001"},
      {"Ward", 0.5f, -0.5f, 0, 0, 0, 0, "metallic must be in [0,1], got -0.5"},
      {"Ward", 0.5f, 0, 1.5f, 0, 0, 0, "sheen must be in [0,1], got 1.5"},
      {"Ward", 0.5f, 0, 0, 3.0f, 0, 0, "clearcoat must be in [0,1], got 3"},
      {"Ward", 0.5f, 0, 0, 0, -1e-10f, 0, "subsurface must be in [0,1], got -0.0000000001"},
      {"Ward", 0.5f, 0, 0, 0, 0, 1.25f, "anisotropy must be in [-1,1], got 1.25"},
      {"Ward", 0.5f, 0, 0, 0, 0, -std::numeric_limits<float>::infinity(), "anisotropy must be in [-1,1], got -inf"},
      {"Ward", nan, nan, nan, nan, nan, nan, nullptr},
  };
  for (const Case& c : cases) {
    auto m = make_material_shading(c.brdf, c.roughness, c.metallic, c.sheen, c.clearcoat, c.subsurface, c.anisotropy);
    if (c.message) {
      ASSERT_FALSE(m) << c.message;
      EXPECT_EQ(m.error(), c.message);
    } else {
      ASSERT_TRUE(m) << m.error();
      EXPECT_EQ(m->brdf, c.brdf);
    }
  }
}

// Each argument must land in the field of the same name, which catches swapped positions.
TEST(MaterialShading, RecordKeepsParametersInFieldOrder) {
  auto m = make_material_shading("DisneyPrincipled", 0.25f, 0.75f, 0.1f, 0.2f, 0.3f, -0.4f);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->roughness, 0.25f);
  EXPECT_EQ(m->metallic, 0.75f);
  EXPECT_EQ(m->sheen, 0.1f);
  EXPECT_EQ(m->clearcoat, 0.2f);
  EXPECT_EQ(m->subsurface, 0.3f);
  EXPECT_EQ(m->anisotropy, -0.4f);
}

// The range messages print values in this form.
TEST(MaterialShading, PlainFloatTextHasNoExponentAndNoTrailingZero) {
  // The digits are the shortest that round-trip: 0.3f prints "0.3", and the float maximum prints
  // 34028235 followed by zeros. Output is never in exponent form, even for 1e-45. The sign of zero
  // is kept, and infinities and NaN are spelled "inf", "-inf" and "NaN".
  const std::pair<float, const char*> cases[] = {
      {2.0f, "2"},          {1.5f, "1.5"},         {-0.0f, "-0"},         {0.0f, "0"},
      {1.0000001f, "1.0000001"}, {1e-5f, "0.00001"}, {1.25e-7f, "0.000000125"},
      {1.5e16f, "15000000000000000"}, {1e20f, "100000000000000000000"},
      {3.4028235e38f, "340282350000000000000000000000000000000"}, {0.3f, "0.3"}, {-100.0f, "-100"},
      {1e-45f, "0.000000000000000000000000000000000000000000001"}, {123456.7f, "123456.7"},
      {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(fmt::plain_f32(v), text) << v;
}

}  // namespace
}  // namespace mervane::lighting
