/*
 * Checks read_terrain_render_params against a FakeConfig that logs each access, "name" for a
 * top-level key or section and "section.key" for a key inside a section. build runs one read and
 * returns the parsed record or the error, together with the access log and the fake's pending
 * text. The tests cover the values stored from a valid configuration, the order in which keys and
 * sections are read, how light direction is derived, how numbers are converted or defaulted, and
 * which failure ends a build. Each case starts from valid_config and changes one section attribute
 * or removes one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "config_builder.hpp"

namespace mervane::terrain {
namespace {

using namespace testing;

// Builds `config`; a failure is returned as its message, or "<source>" for
// an error the source holds.
struct Built {
  // Set only when the read succeeds; otherwise error holds the message.
  std::optional<TerrainRenderParams> params;
  std::string error;
  // Every access the reader made, in order, up to and including a failing one.
  std::vector<std::string> log;
  // The fake's pending text after the read; each successful case expects it empty.
  std::string pending;
};

Built build(Object config) {
  FakeConfig fake(std::move(config));
  auto r = read_terrain_render_params(fake);
  Built b;
  if (r) b.params = std::move(*r);
  else b.error = r.error().from_source ? "<source>" : r.error().message;
  // Copied after the read, so the log also shows the key at which a failed build stopped.
  b.log = fake.log;
  b.pending = fake.pending;
  return b;
}

TEST(TerrainParamsBuilder, AValidConfigurationFillsTheRequiredSections) {
  const Built b = build(valid_config());
  ASSERT_TRUE(b.params) << b.error;
  const TerrainRenderParams& p = *b.params;
  EXPECT_EQ(b.pending, "");
  EXPECT_EQ(p.terrain_span, 2500.0f);

  // Direction is compared with a tolerance because the trigonometry of 0 degrees leaves tiny
  // nonzero y and z.
  EXPECT_FLOAT_EQ(p.light.direction[0], 1.0f);
  EXPECT_NEAR(p.light.direction[1], 0.0f, 1e-7);
  EXPECT_NEAR(p.light.direction[2], 0.0f, 1e-7);
  EXPECT_EQ(p.light.intensity, 3.0f);
  EXPECT_EQ(p.light.color, (std::array<float, 3>{1.0f, 0.9f, 0.8f}));

  EXPECT_EQ(p.triplanar, (TriplanarSection{6.0f, 4.0f, 1.0f}));
  EXPECT_EQ(p.pom, (PomSection{true, 0.04f, 12, 40, 4, true, false}));
  EXPECT_EQ(p.lod, (LodSection{2, 0.5f, -0.25f}));
  EXPECT_EQ(p.clamp.slope_range, (std::array<float, 2>{0.1f, 0.9f}));
  EXPECT_EQ(p.clamp.occlusion_range, (std::array<float, 2>{0.4f, 0.6f}));
  EXPECT_EQ(p.sampling, (SamplingSection{FilterMode::Linear, FilterMode::Nearest, FilterMode::Nearest, 8,
                                         AddressMode::Repeat, AddressMode::ClampToEdge,
                                         AddressMode::MirrorRepeat}));
  ShadowsSection shadows{true, "PCF", 1024, 3, 4000.0f, 1.5f, 0.8f, 0.0f, 0.002f, 0.001f, 0.0005f};
  EXPECT_EQ(p.shadows, shadows);
  EXPECT_FALSE(p.height_curve_lut);
}

// Log entries without a dot are top-level keys and section fetches: the scalar keys come first,
// then every required section and then every optional one, all fetched before any section key is
// read.
TEST(TerrainParamsBuilder, ReadsKeysThenSectionsInTheFixedOrder) {
  const Built b = build(valid_config());
  ASSERT_TRUE(b.params) << b.error;
  // The configuration's own keys and section fetches, in order.
  std::vector<std::string> top;
  for (const auto& entry : b.log)
    if (entry.find('.') == std::string::npos) top.push_back(entry);
  const std::vector<std::string> expected = {
      "size_px", "render_scale", "terrain_span", "msaa_samples", "z_scale", "cam_target", "cam_radius",
      "cam_phi_deg", "cam_theta_deg", "cam_gamma_deg", "fov_y_deg", "clip", "exposure", "gamma",
      "albedo_mode", "colormap_strength", "ao_weight", "height_curve_mode", "height_curve_strength",
      "height_curve_power", "lambert_contrast", "colormap_srgb", "output_srgb_eotf", "camera_mode",
      "debug_mode", "aa_samples", "aa_seed",
      "light", "ibl", "shadows", "triplanar", "pom", "lod", "sampling", "clamp",
      "fog", "reflection", "detail", "height_ao", "sun_visibility", "bloom", "materials", "vector_overlay",
      "tonemap", "aov", "dof", "motion_blur", "lens_effects", "denoise", "volumetrics", "sky"};
  EXPECT_EQ(top, expected);

  // Required sections are parsed light, triplanar, pom, lod, clamp, sampling, shadows.
  std::vector<std::string> parsed;
  // Consecutive dotted entries are grouped by section prefix; the first seven groups are the
  // required sections, while ibl reads no keys and so forms no group. This parse order differs
  // from the fetch order above.
  for (const auto& entry : b.log) {
    const auto dot = entry.find('.');
    if (dot == std::string::npos) continue;
    const std::string section = entry.substr(0, dot);
    if (parsed.empty() || parsed.back() != section) parsed.push_back(section);
  }
  parsed.resize(7);
  EXPECT_EQ(parsed, (std::vector<std::string>{"light", "triplanar", "pom", "lod", "clamp", "sampling", "shadows"}));
}

// The direction works out as (cos el cos az, cos el sin az, sin el): azimuth 45 and elevation 45
// give (0.5, 0.5, 0.7071), and -90, -30 give (0, -0.866, -0.5). 720 degrees wraps to the same
// direction as 0, and every result has unit length.
TEST(TerrainParamsBuilder, LightDirectionFollowsAzimuthAndElevation) {
  struct Case {
    double azimuth, elevation;
    std::array<float, 3> direction;
  } cases[] = {
      {0, 0, {1, 0, 0}},
      {90, 0, {0, 1, 0}},
      {0, 90, {0, 0, 1}},
      {180, 0, {-1, 0, 0}},
      {45, 45, {0.5f, 0.5f, 0.70710677f}},
      {-90, -30, {0, -0.8660254f, -0.5f}},
      {720, 0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Object cfg = valid_config();
    section(cfg, "light").attrs["azimuth_deg"] = c.azimuth;
    section(cfg, "light").attrs["elevation_deg"] = c.elevation;
    const Built b = build(cfg);
    ASSERT_TRUE(b.params) << b.error;
    const auto& d = b.params->light.direction;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.direction[i], 2e-6) << c.azimuth << " " << c.elevation;
    EXPECT_NEAR(std::hypot(d[0], d[1], d[2]), 1.0, 1e-6);
  }
}

// Each case sets one key and reads back one field widened to double. Negative intensity is stored
// as 0. Integers are cut to 32 bits: -1 becomes 4294967295 and 2^32 + 5 becomes 5, while 2^32 - 2
// in the signed lod level becomes -2. Anisotropy is clamped to 1..16, and a bool counts as 1. For
// shadows, a value of the wrong type gives the key's default, such as 1024.0 giving 2048, and 1e39
// overflows float to infinity.
TEST(TerrainParamsBuilder, StoredNumbersOfTheRequiredSections) {
  struct Case {
    const char* section;
    const char* key;
    Value value;
    double (*field)(const TerrainRenderParams&);
    double expected;
  } cases[] = {
      {"light", "intensity", -2.0, [](const TerrainRenderParams& p) -> double { return p.light.intensity; }, 0.0},
      {"pom", "min_steps", -1, [](const TerrainRenderParams& p) -> double { return p.pom.min_steps; }, 4294967295.0},
      {"pom", "max_steps", big((__int128(1) << 32) + 5),
       [](const TerrainRenderParams& p) -> double { return p.pom.max_steps; }, 5},
      {"pom", "refine_steps", true, [](const TerrainRenderParams& p) -> double { return p.pom.refine_steps; }, 1},
      {"lod", "level", -1, [](const TerrainRenderParams& p) -> double { return p.lod.level; }, -1},
      {"lod", "level", big((__int128(1) << 32) - 2), [](const TerrainRenderParams& p) -> double { return p.lod.level; },
       -2},
      {"sampling", "anisotropy", 0, [](const TerrainRenderParams& p) -> double { return p.sampling.anisotropy; }, 1},
      {"sampling", "anisotropy", -5, [](const TerrainRenderParams& p) -> double { return p.sampling.anisotropy; }, 1},
      {"sampling", "anisotropy", 16, [](const TerrainRenderParams& p) -> double { return p.sampling.anisotropy; }, 16},
      {"sampling", "anisotropy", 100, [](const TerrainRenderParams& p) -> double { return p.sampling.anisotropy; },
       16},
      {"sampling", "anisotropy", big(__int128(1) << 40),
       [](const TerrainRenderParams& p) -> double { return p.sampling.anisotropy; }, 16},
      // shadows: a present but unusable value gives the default of its key
      {"shadows", "resolution", 1024.0, [](const TerrainRenderParams& p) -> double { return p.shadows.resolution; },
       2048},
      {"shadows", "resolution", -1, [](const TerrainRenderParams& p) -> double { return p.shadows.resolution; },
       4294967295.0},
      {"shadows", "cascades", 4.0, [](const TerrainRenderParams& p) -> double { return p.shadows.cascades; }, 1},
      {"shadows", "enabled", 0, [](const TerrainRenderParams& p) -> double { return p.shadows.enabled; }, 1},
      {"shadows", "enabled", false, [](const TerrainRenderParams& p) -> double { return p.shadows.enabled; }, 0},
      {"shadows", "softness", "soft", [](const TerrainRenderParams& p) -> double { return p.shadows.softness; },
       0.01f},
      {"shadows", "max_distance", 1e39, [](const TerrainRenderParams& p) -> double { return p.shadows.max_distance; },
       INFINITY},
      {"shadows", "pcss_light_radius", 2.5,
       [](const TerrainRenderParams& p) -> double { return p.shadows.pcss_light_radius; }, 2.5},
      {"shadows", "pcss_light_radius", "x",
       [](const TerrainRenderParams& p) -> double { return p.shadows.pcss_light_radius; }, 0.0},
      {"shadows", "normal_bias", None{}, [](const TerrainRenderParams& p) -> double { return p.shadows.normal_bias; },
       0.0002f},
  };
  for (const Case& c : cases) {
    Object cfg = valid_config();
    section(cfg, c.section).attrs[c.key] = c.value;
    const Built b = build(cfg);
    ASSERT_TRUE(b.params) << c.section << "." << c.key << ": " << b.error;
    EXPECT_EQ(c.field(*b.params), c.expected) << c.section << "." << c.key;
    EXPECT_EQ(b.pending, "") << c.section << "." << c.key;
  }
}

// The colour is stored as given: NaN, negative infinity and values above 1 all pass, and a tuple
// is accepted.
TEST(TerrainParamsBuilder, LightColourIsStoredUnchecked) {
  Object cfg = valid_config();
  section(cfg, "light").attrs["color"] = Tuple{{NAN, -INFINITY, 2}};
  const Built b = build(cfg);
  ASSERT_TRUE(b.params) << b.error;
  EXPECT_TRUE(std::isnan(b.params->light.color[0]));
  EXPECT_EQ(b.params->light.color[1], -INFINITY);
  EXPECT_EQ(b.params->light.color[2], 2.0f);
}

// Any string is kept exactly, case and trailing space included; a non-string or None gives "PCSS".
TEST(TerrainParamsBuilder, ShadowTechniqueTextIsKeptOrDefaulted) {
  for (const auto& [value, expected] : std::vector<std::pair<Value, std::string>>{
           {"pcss", "pcss"}, {"Evsm ", "Evsm "}, {None{}, "PCSS"}, {3, "PCSS"}}) {
    Object cfg = valid_config();
    section(cfg, "shadows").attrs["technique"] = value;
    const Built b = build(cfg);
    ASSERT_TRUE(b.params) << b.error;
    EXPECT_EQ(b.params->shadows.technique, expected);
  }
}

// A case with no value erases the key. Some errors name the key and rule: 1e39 is refused as not
// finite because it overflows float, and a list fails where clamp needs a tuple. Others, marked
// "<source>", come from the conversion itself, such as 8.0 for anisotropy or 2^63 for
// refine_steps.
TEST(TerrainParamsBuilder, RefusedRequiredSectionValues) {
  // "<source>": the conversion's or the attribute access's own error passes on.
  struct Case {
    const char* section;
    const char* key;
    std::optional<Value> value;  // nothing: the attribute is missing
    const char* error;
  } cases[] = {
      {"light", "light_type", Value(3), "<source>"},
      {"light", "azimuth_deg", Value("north"), "light.azimuth_deg must be a float value"},
      {"light", "elevation_deg", Value(INFINITY), "light.elevation_deg must be a finite float"},
      {"light", "intensity", Value(1e39), "light.intensity must be a finite float"},
      {"light", "color", Value(List{{1.0, 0.5}}), "light.color must contain exactly three components"},
      {"light", "color", Value("white"), "light.color must be a sequence of three floats"},
      {"light", "color", Value(List{{1.0, "x", 1.0}}), "light.color must be a sequence of three floats"},
      {"light", "color", std::nullopt, "<source>"},
      {"triplanar", "scale", Value(NAN), "triplanar.scale must be a finite float"},
      {"triplanar", "normal_strength", std::nullopt, "<source>"},
      {"pom", "enabled", Value(1), "<source>"},
      {"pom", "scale", Value(None{}), "pom.scale must be a float value"},
      {"pom", "min_steps", Value("4"), "<source>"},
      {"pom", "refine_steps", Value(big(__int128(1) << 63)), "<source>"},
      {"pom", "occlusion", Value(None{}), "<source>"},
      {"lod", "lod0_bias", Value(-INFINITY), "lod.lod0_bias must be a finite float"},
      {"clamp", "height_range", Value(List{{0.0, 1.0}}), "clamp.height_range must be a tuple of two floats, got [0.0, 1.0]"},
      {"clamp", "shadow_range", Value(Tuple{{0.0, 1.0, 2.0}}),
       "clamp.shadow_range must be a tuple of two floats, got (0.0, 1.0, 2.0)"},
      {"clamp", "ambient_range", Value(Tuple{{0.0, INFINITY}}), "clamp.ambient_range values must be finite floats"},
      {"sampling", "mag_filter", Value("LINEAR"), "sampling.mag_filter must be 'Linear' or 'Nearest', got LINEAR"},
      {"sampling", "mip_filter", Value(1), "<source>"},
      {"sampling", "anisotropy", Value(8.0), "<source>"},
      {"sampling", "address_w", Value("border"),
       "sampling.address_w must be 'Repeat', 'ClampToEdge', or 'MirrorRepeat', got border"},
      {"shadows", "softness", std::nullopt, "<source>"},
      {"shadows", "normal_bias", std::nullopt, "<source>"},
  };
  for (const Case& c : cases) {
    Object cfg = valid_config();
    if (c.value) section(cfg, c.section).attrs[c.key] = *c.value;
    else section(cfg, c.section).attrs.erase(c.key);
    const Built b = build(cfg);
    EXPECT_FALSE(b.params) << c.section << "." << c.key;
    EXPECT_EQ(b.error, c.error) << c.section << "." << c.key;
    // The failing key is the last one read.
    EXPECT_EQ(b.log.back(), std::string(c.section) + "." + c.key);
  }
}

// Sections fail in parse order: light before triplanar, triplanar before shadows, so fixing each
// error reveals the next; the missing shadows softness gives a "<source>" error.
TEST(TerrainParamsBuilder, TheFirstFailingSectionWins) {
  Object cfg = valid_config();
  section(cfg, "triplanar").attrs["scale"] = "big";
  section(cfg, "light").attrs["intensity"] = "bright";
  section(cfg, "shadows").attrs.erase("softness");
  EXPECT_EQ(build(cfg).error, "light.intensity must be a float value");
  section(cfg, "light").attrs["intensity"] = 1.0;
  EXPECT_EQ(build(cfg).error, "triplanar.scale must be a float value");
  section(cfg, "triplanar").attrs["scale"] = 1.0;
  EXPECT_EQ(build(cfg).error, "<source>");
}

// Removing any required section fails at its fetch; the log then ends with that name and holds no
// section key, so the bad light intensity is never read.
TEST(TerrainParamsBuilder, MissingRequiredSectionsStopTheBuildBeforeAnySectionIsRead) {
  for (const char* name : {"light", "ibl", "shadows", "triplanar", "pom", "lod", "sampling", "clamp"}) {
    Object cfg = valid_config();
    section(cfg, "light").attrs["intensity"] = "bad";  // never reached
    cfg.attrs.erase(name);
    const Built b = build(cfg);
    EXPECT_EQ(b.error, "<source>") << name;
    EXPECT_EQ(b.log.back(), name);
    EXPECT_EQ(std::count_if(b.log.begin(), b.log.end(), [](const std::string& e) { return e.find('.') != e.npos; }),
              0);
  }
}

// A section that is present but None passes its fetch and fails at its first key, light_type.
TEST(TerrainParamsBuilder, AnySectionObjectWithoutTheKeysFailsAtItsFirstKey) {
  Object cfg = valid_config();
  cfg.attrs["light"] = None{};
  const Built b = build(cfg);
  EXPECT_EQ(b.error, "<source>");
  EXPECT_EQ(b.log.back(), "light.light_type");
}

}  // namespace
}  // namespace mervane::terrain
