/*
 * Checks how shadow settings are validated, packed into a record, costed in memory and mapped
 * between technique names and codes. Every check goes through `validate_shadow_settings` or
 * `shadow_memory_mb`, and both return either a value or the message of the first failing check.
 * The two tables list cases in check order, so each expected message also pins down which check
 * runs first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lighting/shadow_settings.hpp"

namespace mervane::lighting {
namespace {

// Only the technique name and the resolution change; every other field keeps its default from
// `ShadowSettings`.
ShadowSettings with(const char* technique, uint32_t map_res) {
  ShadowSettings s;
  s.technique = technique;
  s.map_res = map_res;
  return s;
}

TEST(ShadowSettings, ValidationReportsTheFirstFailingCheck) {
  struct Case {
    ShadowSettings s;
    const char* message;  // null: accepted
  };
  auto pcss = [](float blocker, float filter, float light) {
    ShadowSettings s = with("PCSS", 1024);
    s.pcss_blocker_radius = blocker;
    s.pcss_filter_radius = filter;
    s.light_size = light;
    return s;
  };
  auto moment = [](const char* t, float bias) {
    ShadowSettings s = with(t, 1024);
    s.moment_bias = bias;
    return s;
  };
  // The order of checks is technique name, then resolution, then bias. So "hard" with resolution 0
  // reports the name, not the resolution. Resolutions 1 and 4096 pass. NaN is expected to pass the
  // `moment_bias` and PCSS radius checks. A zero `moment_bias` is refused only for moment-based
  // techniques, so PCF accepts it.
  const Case cases[] = {
      {ShadowSettings{}, nullptr},
      {with("pcf", 2048), "Unknown shadow technique: pcf"},
      {with("hard", 0), "Unknown shadow technique: hard"},
      {with("PCF", 0), "map_res must be greater than zero"},
      {with("PCF", 4097), "map_res must be <= 4096, got 4097"},
      {with("PCF", 3000), "map_res must be power of two, got 3000"},
      {with("CSM", 4096), nullptr},
      {with("Hard", 1), nullptr},
      {moment("VSM", 0.0f), "moment_bias must be positive for moment-based techniques"},
      {moment("EVSM", -1.0f), "moment_bias must be positive for moment-based techniques"},
      {moment("MSM", NAN), nullptr},
      {moment("PCF", 0.0f), nullptr},
      {pcss(-1.0f, -1.0f, 0.25f), "pcss_blocker_radius must be non-negative"},
      {pcss(0.0f, -1.0f, 0.25f), "pcss_filter_radius must be non-negative"},
      {pcss(0.0f, 0.0f, 0.0f), "light_size must be positive for PCSS"},
      {pcss(NAN, NAN, NAN), nullptr},
  };
  for (const Case& c : cases) {
    auto r = validate_shadow_settings(c.s);
    if (c.message) {
      ASSERT_FALSE(r) << c.s.technique << " " << c.s.map_res;
      EXPECT_EQ(r.error(), c.message);
    } else {
      // gtest evaluates the streamed message only when the assertion fails, so `error()` is read
      // only on a failed result.
      EXPECT_TRUE(r) << r.error();
    }
  }
}

TEST(ShadowSettings, RecordCarriesCodeAndValuesIn48Bytes) {
  ShadowSettings s = with("MSM", 512);
  s.bias = 0.01f;
  s.moment_bias = 0.002f;
  auto r = validate_shadow_settings(s);
  ASSERT_TRUE(r);
  // MSM packs as code 5, which is the same code the round-trip test casts from.
  EXPECT_EQ(r->technique, 5u);
  EXPECT_EQ(r->map_res, 512u);
  EXPECT_EQ(r->bias, 0.01f);
  // `normal_bias` is never set here, so 0.5 is the settings default carried into the record.
  EXPECT_EQ(r->normal_bias, 0.5f);
  EXPECT_EQ(r->moment_bias, 0.002f);
  // OR-ing the three padding words makes one comparison show that all of them are zero.
  EXPECT_EQ(r->_pad[0] | r->_pad[1] | r->_pad[2], 0u);
}

TEST(ShadowSettings, MemoryEstimateDependsOnTechniqueAndResolution) {
  struct Case {
    const char* technique;
    uint32_t res;
    double mb;
  };
  // The single-texel case gives 4 bytes per texel for PCF. At 2048, that is 2048 × 2048 × 4 /
  // 1048576 = 16 MB. VSM costs three times the PCF figure, EVSM and MSM five times. Doubling the
  // resolution to 4096 quadruples the cost.
  const Case cases[] = {{"PCF", 2048, 16.0}, {"Hard", 2048, 16.0}, {"PCSS", 2048, 16.0}, {"CSM", 2048, 16.0},
                        {"VSM", 2048, 48.0}, {"EVSM", 2048, 80.0}, {"MSM", 2048, 80.0}, {"PCF", 4096, 64.0},
                        {"PCF", 1, 4.0 / 1048576.0}};
  for (const Case& c : cases) {
    auto mb = shadow_memory_mb(with(c.technique, c.res));
    ASSERT_TRUE(mb) << c.technique;
    EXPECT_DOUBLE_EQ(*mb, c.mb) << c.technique << " " << c.res;
  }
  // The memory estimate runs validation first and passes its message through unchanged.
  EXPECT_EQ(shadow_memory_mb(with("PCF", 3)).error(), "map_res must be power of two, got 3");
}

TEST(ShadowSettings, TechniqueNamesAreCaseSensitiveAndRoundTrip) {
  // Each of the seven codes must turn into a name that parses back to the same code.
  for (uint32_t code = 0; code <= 6; ++code) {
    auto t = static_cast<ShadowTechnique>(code);
    EXPECT_EQ(parse_shadow_technique(shadow_technique_name(t)), t);
  }
  // Parsing is exact, so a different letter case or a trailing space is refused.
  EXPECT_FALSE(parse_shadow_technique("Pcf"));
  EXPECT_FALSE(parse_shadow_technique("PCF "));
}

TEST(ShadowSettings, StoredTechniqueValuesAboveCsmReadBackAsPcf) {
  // Values 0 to 6 convert one to one. Any larger stored value, up to the 32-bit maximum, falls
  // back to PCF instead of failing.
  for (uint32_t code = 0; code <= 6; ++code) EXPECT_EQ(shadow_technique_from_value(code), ShadowTechnique(code));
  for (uint32_t code : {7u, 8u, 0xffffffffu}) EXPECT_EQ(shadow_technique_from_value(code), ShadowTechnique::PCF);
}

}  // namespace
}  // namespace mervane::lighting
