/*
 * Checks the optional sections of read_terrain_render_params, which never fail a build: each
 * reader asks for its keys in a fixed order and keeps a default for any key that is missing, of
 * the wrong type or raising. build_with overlays extra top-level attributes on valid_config and
 * expects success with nothing pending, and build_section replaces one section by an object
 * holding a single key. keys_read recovers each section's key order from the access log. The tests
 * cover that order, equality of the defaults across forms of absence, and how numbers, names,
 * colours, texts and the motion blur seed are stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "config_builder.hpp"

namespace mervane::terrain {
namespace {

using namespace testing;
using Field = std::function<double(const TerrainRenderParams&)>;

// The optional sections, in the order the reader fetches them after the required ones.
const char* const kOptionalSections[] = {"fog", "reflection", "detail", "height_ao", "sun_visibility",
                                         "bloom", "materials", "vector_overlay", "tonemap", "aov",
                                         "dof", "motion_blur", "lens_effects", "denoise", "volumetrics",
                                         "sky"};

struct Built {
  // A default record when the build failed; the failure itself is reported by the EXPECT in
  // build_with.
  TerrainRenderParams params;
  std::vector<std::string> log;
};

// Builds the valid configuration with `extra` attributes added; the build must succeed.
Built build_with(const std::map<std::string, Value>& extra) {
  Object cfg = valid_config();
  // insert_or_assign replaces a section that valid_config already holds instead of keeping the old
  // one.
  for (const auto& [k, v] : extra) cfg.attrs.insert_or_assign(k, v);
  FakeConfig fake(std::move(cfg));
  auto r = read_terrain_render_params(fake);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  EXPECT_EQ(fake.pending, "");
  return {r ? std::move(*r) : TerrainRenderParams{}, fake.log};
}

Built build_section(const std::string& name, Object section) { return build_with({{name, std::move(section)}}); }

// The keys a section reader reads, in order, taken from the log.
std::vector<std::string> keys_read(const std::vector<std::string>& log, const std::string& section) {
  std::vector<std::string> keys;
  for (const auto& entry : log)
    if (entry.rfind(section + ".", 0) == 0) keys.push_back(entry.substr(section.size() + 1));
  return keys;
}

TEST(TerrainParamsSections, SectionsReadTheirKeysInOrder) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"fog", {"inscatter", "density", "height_falloff", "base_height", "aerial_perspective"}},
      {"reflection",
       {"enabled", "intensity", "fresnel_power", "wave_strength", "shore_atten_width", "water_plane_height"}},
      {"detail", {"enabled", "detail_scale", "normal_strength", "albedo_noise", "fade_start", "fade_end"}},
      {"height_ao", {"enabled", "resolution_scale", "directions", "steps", "max_distance", "strength", "blur"}},
      {"sun_visibility",
       {"enabled", "mode", "resolution_scale", "samples", "steps", "max_distance", "softness", "bias"}},
      {"bloom", {"enabled", "threshold", "softness", "intensity", "radius"}},
      {"materials",
       {"snow_enabled", "snow_altitude_min", "snow_altitude_blend", "snow_slope_max", "snow_slope_blend",
        "snow_aspect_influence", "snow_color", "snow_roughness", "rock_enabled", "rock_slope_min",
        "rock_slope_blend", "rock_color", "rock_roughness", "wetness_enabled", "wetness_strength",
        "wetness_slope_influence"}},
      {"vector_overlay",
       {"depth_test", "depth_bias", "depth_bias_slope", "halo_enabled", "halo_width", "halo_color", "halo_blur",
        "contour_enabled", "contour_width", "contour_color"}},
      {"tonemap",
       {"operator", "white_point", "lut_enabled", "lut_path", "lut_strength", "white_balance_enabled",
        "temperature", "tint"}},
      {"aov", {"enabled", "albedo", "normal", "depth", "output_dir", "format"}},
      {"dof",
       {"method", "quality", "tilt_pitch", "tilt_yaw", "enabled", "f_stop", "focus_distance", "focal_length",
        "show_coc", "debug_mode"}},
      {"motion_blur",
       {"seed", "enabled", "samples", "shutter_open", "shutter_close", "cam_phi_delta", "cam_theta_delta",
        "cam_radius_delta"}},
      {"lens_effects",
       {"enabled", "distortion", "chromatic_aberration", "vignette_strength", "vignette_radius",
        "vignette_softness"}},
      {"denoise",
       {"method", "enabled", "iterations", "sigma_color", "sigma_normal", "sigma_depth", "edge_stopping"}},
      {"volumetrics",
       {"mode", "enabled", "density", "height_falloff", "base_height", "scattering", "absorption", "phase_g",
        "light_shafts", "shaft_intensity", "shaft_samples", "use_shadows", "half_res"}},
      {"sky",
       {"enabled", "turbidity", "ground_albedo", "sun_intensity", "sun_size", "aerial_perspective",
        "aerial_density", "sky_exposure"}},
  };
  // Even with no optional sections given, the log lists every key of each one, so each reader asks
  // for all its keys in this order whatever the section holds.
  const Built missing = build_with({});
  for (const char* name : kOptionalSections) EXPECT_EQ(keys_read(missing.log, name), expected.at(name)) << name;
  // Required sections from the same log; ibl is fetched but reads no keys.
  const std::map<std::string, std::vector<std::string>> required = {
      {"light", {"light_type", "azimuth_deg", "elevation_deg", "intensity", "color"}},
      {"triplanar", {"scale", "blend_sharpness", "normal_strength"}},
      {"pom", {"enabled", "scale", "min_steps", "max_steps", "refine_steps", "shadow", "occlusion"}},
      {"lod", {"level", "bias", "lod0_bias"}},
      {"clamp", {"height_range", "slope_range", "ambient_range", "shadow_range", "occlusion_range"}},
      {"sampling",
       {"mag_filter", "min_filter", "mip_filter", "anisotropy", "address_u", "address_v", "address_w"}},
      {"shadows",
       {"softness", "pcss_light_radius", "enabled", "technique", "resolution", "cascades", "max_distance",
        "intensity", "slope_scale_bias", "depth_bias", "normal_bias"}},
      {"ibl", {}},
  };
  for (const auto& [name, keys] : required) EXPECT_EQ(keys_read(missing.log, name), keys) << name;
}

// Four forms of absence are compared with a build that lacks the optional sections: None, an empty
// object, every key holding an object no conversion accepts, and every key raising when read. All
// must give the same record, section by section.
TEST(TerrainParamsSections, MissingNoneEmptyAndUnusableSectionsGiveTheSameRecord) {
  const TerrainRenderParams missing = build_with({}).params;
  // Every key present, holding a value no conversion accepts; or every key
  // raising when it is read.
  std::map<std::string, Value> unusable, raising;
  // The key lists come from a default build's log, so these variants follow the readers if keys
  // are added.
  const std::vector<std::string> log = build_with({}).log;
  for (const char* name : kOptionalSections) {
    Object s, r;
    for (const auto& key : keys_read(log, name)) {
      s.attrs.emplace(key, Object{});
      r.attrs.emplace(key, 1.0);
      // The value 1.0 would be accepted, so only the raising mark makes the key unusable.
      r.raising.insert(key);
    }
    unusable.emplace(name, s);
    raising.emplace(name, r);
  }
  std::map<std::string, Value> none, empty;
  for (const char* name : kOptionalSections) {
    none.emplace(name, None{});
    empty.emplace(name, Object{});
  }
  for (const auto* variant : {&none, &empty, &unusable, &raising}) {
    const TerrainRenderParams p = build_with(*variant).params;
    EXPECT_EQ(p.fog, missing.fog);
    EXPECT_EQ(p.reflection, missing.reflection);
    EXPECT_EQ(p.detail, missing.detail);
    EXPECT_EQ(p.height_ao, missing.height_ao);
    EXPECT_EQ(p.sun_visibility, missing.sun_visibility);
    EXPECT_EQ(p.bloom, missing.bloom);
    EXPECT_EQ(p.materials, missing.materials);
    EXPECT_EQ(p.vector_overlay, missing.vector_overlay);
    EXPECT_EQ(p.tonemap, missing.tonemap);
    EXPECT_EQ(p.aov, missing.aov);
    EXPECT_EQ(p.dof, missing.dof);
    EXPECT_EQ(p.motion_blur, missing.motion_blur);
    EXPECT_EQ(p.lens_effects, missing.lens_effects);
    EXPECT_EQ(p.denoise, missing.denoise);
    EXPECT_EQ(p.volumetrics, missing.volumetrics);
    EXPECT_EQ(p.sky, missing.sky);
  }
  // A few of the defaults, as the renderer sees them.
  EXPECT_EQ(missing.fog.inscatter, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(missing.sun_visibility.mode, "hard");
  EXPECT_EQ(missing.tonemap.operator_code, 2u);
  EXPECT_TRUE(missing.volumetrics.use_shadows);
  EXPECT_TRUE(missing.sky.aerial_perspective);
  EXPECT_FALSE(missing.aov.output_dir);
  EXPECT_FALSE(missing.motion_blur.seed);
}

// One key set to one value, and a field read back widened to double.
struct NumberCase {
  const char* section;
  const char* key;
  Value value;
  Field field;
  // NaN never compares equal, so NaN cases are checked with isnan instead.
  double expected;  // NaN: the stored value is NaN
};

// A string gives the default and NaN is stored, unlike in the required sections. A bool counts as
// a number (true gives 1.0), but an int 1 is not a bool and gives the default. 2^70 fits a float
// exactly. A float for a count gives the default, as does a value outside 32 bits such as -3 or
// 2^32, while 257 or 4294967295 is clamped to the bound 256. tilt_pitch 90 is stored in radians.
TEST(TerrainParamsSections, UsableValuesAreStoredAndOthersGiveTheDefault) {
  using P = const TerrainRenderParams&;
  const NumberCase cases[] = {
      {"fog", "density", "thick", [](P p) { return p.fog.density; }, 0.0},
      {"fog", "density", NAN, [](P p) { return p.fog.density; }, NAN},
      {"fog", "base_height", -1.0, [](P p) { return p.fog.base_height; }, -1.0},
      {"fog", "height_falloff", true, [](P p) { return p.fog.height_falloff; }, 1.0},
      {"reflection", "enabled", 1, [](P p) { return p.reflection.enabled; }, 0},
      {"reflection", "enabled", true, [](P p) { return p.reflection.enabled; }, 1},
      {"reflection", "water_plane_height", big(__int128(1) << 70), [](P p) { return p.reflection.water_plane_height; },
       std::ldexp(1.0, 70)},
      {"detail", "fade_start", 300.0, [](P p) { return p.detail.fade_start; }, 300.0},
      {"height_ao", "directions", 8.0, [](P p) { return p.height_ao.directions; }, 6},
      {"height_ao", "directions", -3, [](P p) { return p.height_ao.directions; }, 6},
      {"height_ao", "directions", big(__int128(1) << 32), [](P p) { return p.height_ao.directions; }, 6},
      {"height_ao", "directions", 0, [](P p) { return p.height_ao.directions; }, 0},
      {"height_ao", "directions", true, [](P p) { return p.height_ao.directions; }, 1},
      {"height_ao", "steps", 4294967295.0, [](P p) { return p.height_ao.steps; }, 16},
      {"sun_visibility", "samples", 0, [](P p) { return p.sun_visibility.samples; }, 0},
      // Counts that drive per-texel loops are stored at most at their bound.
      {"height_ao", "directions", 256, [](P p) { return p.height_ao.directions; }, 256},
      {"height_ao", "directions", 257, [](P p) { return p.height_ao.directions; }, 256},
      {"height_ao", "directions", big(4294967295), [](P p) { return p.height_ao.directions; }, 256},
      {"height_ao", "steps", 1024, [](P p) { return p.height_ao.steps; }, 1024},
      {"height_ao", "steps", 1025, [](P p) { return p.height_ao.steps; }, 1024},
      {"sun_visibility", "samples", 1000000000, [](P p) { return p.sun_visibility.samples; }, 256},
      {"sun_visibility", "steps", big(2147483648), [](P p) { return p.sun_visibility.steps; }, 1024},
      {"bloom", "threshold", INFINITY, [](P p) { return p.bloom.threshold; }, INFINITY},
      {"bloom", "threshold", "bright", [](P p) { return p.bloom.threshold; }, 1.5f},
      {"bloom", "intensity", 1e39, [](P p) { return p.bloom.intensity; }, INFINITY},
      {"materials", "snow_enabled", 1, [](P p) { return p.materials.snow_enabled; }, 0},
      {"materials", "snow_slope_max", NAN, [](P p) { return p.materials.snow_slope_max; }, NAN},
      {"vector_overlay", "depth_test", 1, [](P p) { return p.vector_overlay.depth_test; }, 0},
      {"tonemap", "white_point", -1.0, [](P p) { return p.tonemap.white_point; }, -1.0},
      {"dof", "tilt_pitch", 90, [](P p) { return p.dof.tilt_pitch; }, 1.5707964f},
      {"dof", "tilt_yaw", "level", [](P p) { return p.dof.tilt_yaw; }, 0.0},
      {"dof", "debug_mode", -1, [](P p) { return p.dof.debug_mode; }, 0},
      {"dof", "debug_mode", big(__int128(1) << 32), [](P p) { return p.dof.debug_mode; }, 0},
      {"motion_blur", "samples", 16.0, [](P p) { return p.motion_blur.samples; }, 8},
      {"motion_blur", "samples", 16, [](P p) { return p.motion_blur.samples; }, 16},
      {"lens_effects", "enabled", 1, [](P p) { return p.lens_effects.enabled; }, 0},
      {"denoise", "iterations", 0, [](P p) { return p.denoise.iterations; }, 0},
      {"volumetrics", "enabled", 1, [](P p) { return p.volumetrics.enabled; }, 0},
      {"volumetrics", "shaft_samples", -1, [](P p) { return p.volumetrics.shaft_samples; }, 32},
      {"volumetrics", "shaft_samples", big(__int128(1) << 32), [](P p) { return p.volumetrics.shaft_samples; }, 32},
      {"volumetrics", "shaft_samples", 16.0, [](P p) { return p.volumetrics.shaft_samples; }, 32},
      {"sky", "aerial_perspective", 0.5, [](P p) { return p.sky.aerial_perspective; }, 1},
      {"sky", "enabled", true, [](P p) { return p.sky.enabled; }, 1},
  };
  for (const NumberCase& c : cases) {
    // The section holds only this key with an empty raising set, so all its other keys take their
    // defaults.
    const double got = c.field(build_section(c.section, Object{{{c.key, c.value}}, {}}).params);
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << c.section << "." << c.key;
    else EXPECT_EQ(got, c.expected) << c.section << "." << c.key;
  }
}

// volumetrics and dof names match only in lower case. tonemap ignores case, "UNCHARTED2" giving 3,
// but not a leading space: " reinhard" gives the fallback 2. An unknown name or a non-string gives
// each key's fallback: 0 for volumetrics and dof method, 1 for dof quality, 2 for tonemap.
TEST(TerrainParamsSections, NamesBecomeCodes) {
  using P = const TerrainRenderParams&;
  const NumberCase cases[] = {
      {"volumetrics", "mode", "height", [](P p) { return p.volumetrics.mode; }, 1},
      {"volumetrics", "mode", "exponential", [](P p) { return p.volumetrics.mode; }, 2},
      {"volumetrics", "mode", "Height", [](P p) { return p.volumetrics.mode; }, 0},
      {"volumetrics", "mode", "linear", [](P p) { return p.volumetrics.mode; }, 0},
      {"volumetrics", "mode", 7, [](P p) { return p.volumetrics.mode; }, 0},
      {"tonemap", "operator", "reinhard", [](P p) { return p.tonemap.operator_code; }, 0},
      {"tonemap", "operator", "Reinhard_Extended", [](P p) { return p.tonemap.operator_code; }, 1},
      {"tonemap", "operator", "UNCHARTED2", [](P p) { return p.tonemap.operator_code; }, 3},
      {"tonemap", "operator", "exposure", [](P p) { return p.tonemap.operator_code; }, 4},
      {"tonemap", "operator", " reinhard", [](P p) { return p.tonemap.operator_code; }, 2},
      {"tonemap", "operator", "filmic", [](P p) { return p.tonemap.operator_code; }, 2},
      {"tonemap", "operator", 3, [](P p) { return p.tonemap.operator_code; }, 2},
      {"dof", "method", "separable", [](P p) { return p.dof.method; }, 1},
      {"dof", "method", "Separable", [](P p) { return p.dof.method; }, 0},
      {"dof", "quality", "low", [](P p) { return p.dof.quality; }, 0},
      {"dof", "quality", "high", [](P p) { return p.dof.quality; }, 2},
      {"dof", "quality", "High", [](P p) { return p.dof.quality; }, 1},
      {"dof", "quality", "ultra", [](P p) { return p.dof.quality; }, 3},
      {"dof", "quality", None{}, [](P p) { return p.dof.quality; }, 1},
      {"denoise", "method", "bilateral", [](P p) { return p.denoise.method; }, 1},
      {"denoise", "method", "none", [](P p) { return p.denoise.method; }, 2},
      {"denoise", "method", "gaussian", [](P p) { return p.denoise.method; }, 0},
      {"denoise", "method", 0, [](P p) { return p.denoise.method; }, 0},
  };
  for (const NumberCase& c : cases)
    EXPECT_EQ(c.field(build_section(c.section, Object{{{c.key, c.value}}, {}}).params), c.expected)
        << c.section << "." << c.key;
}

TEST(TerrainParamsSections, ColourSequencesKeepTheDefaultsOfMissingComponents) {
  struct Case {
    const char* section;
    const char* key;
    Value value;
    std::vector<float> expected;
  } cases[] = {
      {"fog", "inscatter", Tuple{{0.5}}, {0.5f, 1.0f, 1.0f}},
      {"fog", "inscatter", List{{0.2, 0.3}}, {0.2f, 0.3f, 1.0f}},
      {"fog", "inscatter", Tuple{{0.1, 0.2, 0.3, 0.4}}, {0.1f, 0.2f, 0.3f}},
      {"fog", "inscatter", "blue", {1.0f, 1.0f, 1.0f}},
      {"fog", "inscatter", Tuple{{0.1, None{}, 0.3}}, {1.0f, 1.0f, 1.0f}},
      {"materials", "snow_color", List{{1.0}}, {1.0f, 0.95f, 0.98f}},
      {"materials", "snow_color", Tuple{{1, 1, 1, 0.5}}, {1.0f, 1.0f, 1.0f}},
      {"materials", "snow_color", Tuple{{1.0, "x", 1.0}}, {0.95f, 0.95f, 0.98f}},
      {"materials", "rock_color", List{}, {0.35f, 0.32f, 0.28f}},
      {"vector_overlay", "halo_color", Tuple{{1, 1, 1}}, {1.0f, 1.0f, 1.0f, 0.5f}},
      {"vector_overlay", "contour_color", "black", {0.0f, 0.0f, 0.0f, 0.8f}},
      {"vector_overlay", "contour_color", List{{0.1, 0.2, 0.3, 0.4, 0.5}}, {0.1f, 0.2f, 0.3f, 0.4f}},
  };
  for (const Case& c : cases) {
    const TerrainRenderParams p = build_section(c.section, Object{{{c.key, c.value}}, {}}).params;
    // got stays empty unless a branch matches; each case's key matches exactly one branch.
    std::vector<float> got;
    if (c.key == std::string("inscatter")) got.assign(p.fog.inscatter.begin(), p.fog.inscatter.end());
    if (c.key == std::string("snow_color")) got.assign(p.materials.snow_color.begin(), p.materials.snow_color.end());
    if (c.key == std::string("rock_color")) got.assign(p.materials.rock_color.begin(), p.materials.rock_color.end());
    if (c.key == std::string("halo_color"))
      got.assign(p.vector_overlay.halo_color.begin(), p.vector_overlay.halo_color.end());
    if (c.key == std::string("contour_color"))
      got.assign(p.vector_overlay.contour_color.begin(), p.vector_overlay.contour_color.end());
    EXPECT_EQ(got, c.expected) << c.section << "." << c.key;
  }
}

// Any string is stored as given; a non-string gives "hard" or "png", and None or an object leaves
// output_dir and lut_path empty.
TEST(TerrainParamsSections, TextsAreKeptAsGivenOrDefaulted) {
  using Text = std::function<std::optional<std::string>(const TerrainRenderParams&)>;
  struct Case {
    const char* section;
    const char* key;
    Value value;
    Text field;
    std::optional<std::string> expected;
  } cases[] = {
      {"sun_visibility", "mode", "Soft shadows!", [](auto& p) { return p.sun_visibility.mode; }, "Soft shadows!"},
      {"sun_visibility", "mode", 3, [](auto& p) { return p.sun_visibility.mode; }, "hard"},
      {"aov", "format", "EXR", [](auto& p) { return p.aov.format; }, "EXR"},
      {"aov", "format", 1, [](auto& p) { return p.aov.format; }, "png"},
      {"aov", "output_dir", "out/aov", [](auto& p) { return p.aov.output_dir; }, "out/aov"},
      {"aov", "output_dir", None{}, [](auto& p) { return p.aov.output_dir; }, std::nullopt},
      {"aov", "output_dir", Object{}, [](auto& p) { return p.aov.output_dir; }, std::nullopt},
      {"tonemap", "lut_path", "grade.cube", [](auto& p) { return p.tonemap.lut_path; }, "grade.cube"},
      {"tonemap", "lut_path", None{}, [](auto& p) { return p.tonemap.lut_path; }, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.field(build_section(c.section, Object{{{c.key, c.value}}, {}}).params), c.expected)
        << c.section << "." << c.key;
}

// Only an int from 0 to 2^64 - 1 is stored; None, a negative, a float and 2^64 all leave the seed
// empty.
TEST(TerrainParamsSections, MotionBlurSeedIsAnUnsigned64BitValueOrNothing) {
  const std::pair<Value, std::optional<uint64_t>> cases[] = {
      {None{}, std::nullopt},
      {-5, std::nullopt},
      {7.0, std::nullopt},
      {big((__int128(1) << 64) - 1), UINT64_MAX},
      {big(__int128(1) << 64), std::nullopt},
      {0, 0},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(build_section("motion_blur", Object{{{"seed", value}}, {}}).params.motion_blur.seed, expected);
}

}  // namespace
}  // namespace mervane::terrain
