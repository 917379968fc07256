// The SSR scene preset file: defaults, partial files and the fallback line.
#include <gtest/gtest.h>

#include "gi_verification/ssr_preset.hpp"
#include "scratch_dir.hpp"

using namespace mervane;
using namespace mervane::p5;

namespace {

// The fixture runs in a scratch directory. load writes the preset at the fixed relative path the
// loader reads, then captures standard error around the load.
class SsrPreset : public test::ScratchDirTest {
 protected:
  // The preset read from `text` (none: no file) and what was printed.
  std::pair<SsrScenePreset, std::string> load(const char* text) {
    // With null text nothing is written, so whatever file an earlier call left stays in place.
    if (text) write("assets/p5/p5_ssr_scene.json", text);
    testing::internal::CaptureStderr();
    SsrScenePreset p = load_ssr_scene_preset();
    return {p, testing::internal::GetCapturedStderr()};
  }
};

// Every fallback line starts with this prefix followed by the reason.
const std::string kPrefix = "[P5] Falling back to default SSR scene (assets/p5/p5_ssr_scene.json); reason: ";
const std::string kSphere = R"({"offset_x": 0.5, "center_y": 0.6, "radius": 0.1, "roughness": 0.2})";

}  // namespace

// Offsets step by 0.0875 from 0.15, so the ninth is 0.15 + 8 * 0.0875 = 0.85. Roughness rises from
// 0.1 to 0.9.
TEST(SsrPresetDefaults, NineSpheresOfRisingRoughness) {
  const SsrScenePreset p;
  ASSERT_EQ(p.spheres.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(p.spheres[i].offset_x, 0.15f + 0.0875f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(p.spheres[i].roughness, 0.1f + 0.1f * static_cast<float>(i));
    EXPECT_EQ(p.spheres[i].radius, 0.11f);
  }
  // Exact equality is checked here, not a float tolerance.
  EXPECT_EQ(p.spheres[8].offset_x, 0.85f);
  EXPECT_EQ(p.render.width, 1920u);
  EXPECT_EQ(p.stripe_count, 8u);
}

TEST_F(SsrPreset, FaultyFilesFallBackWithTheReason) {
  struct Case {
    const char* text;  // null: no file
    // The null case must stay first. Later cases write the file and never remove it, so a later
    // null would read a leftover file.
    const char* reason_starts;
  } cases[] = {
      {nullptr, "read SSR scene preset assets/p5/p5_ssr_scene.json"},
      {"\xff{}", "read SSR scene preset assets/p5/p5_ssr_scene.json"},
      {"", "parse error at line 1, column 1"},
      {"{\"camera_distance\": 5,}", "parse error at line 1, column 23"},
      {"{} {}", "parse error at line 1, column 4"},
      {"[]", "invalid type: array, expected struct SsrScenePreset at line 1, column 1"},
      {"{\n \"render\": {\"width\": 64}}", "missing field `height` at line 2, column 12"},
      {"{\"render\": 5}", "invalid type: number, expected struct RenderPreset at line 1, column 13"},
      {"{\"stripe\": []}", "invalid type: array, expected struct StripePreset"},
      {"{\"floor\": \"x\"}", "invalid type: string, expected struct FloorPreset"},
      {"{\"spheres\": [{\"offset_x\": 0.5, \"center_y\": 0.6, \"radius\": 0.1}]}", "missing field `roughness`"},
      {"{\"spheres\": [1]}", "invalid type: number, expected struct SpherePreset"},
      {"{\"floor\": {}, \"floor\": {}}", "duplicate field `floor` at line 1, column 21"},
      {"{\"stripe_count\": -1}", "invalid value: integer `-1`, expected u32"},
      {"{\"stripe_count\": 4294967296}", "invalid value: integer `4294967296`, expected u32"},
      {"{\"stripe_count\": 2.5}", "invalid type: number, expected u32"},
      {"{\"light_dir\": [1, 2]}", "invalid type: array, expected an array of 3 numbers"},
      {"{\"light_intensity\": true}", "invalid type: boolean, expected f32"},
      {"{\"camera_height\": 1e999}", "parse error at line 1, column 23: number overflow"},
      // Numbers beyond the f32 range would be stored as infinities.
      {"{\"camera_distance\": 1e39}", "invalid value: floating point `1e+39`, expected a finite f32 at line 1"},
      {"{\"light_dir\": [0, -3.5e38, 0]}", "invalid value: floating point `-3.5e+38`, expected a finite f32"},
      {"{\"stripe_count\": 0}", "stripe_count must be 1..256"},
      {"{\"stripe_count\": 257}", "stripe_count must be 1..256"},
  };
  // Every faulty file must yield the default preset in full and exactly one line on standard
  // error. The reasons report 1-based line and column positions.
  for (const Case& c : cases) {
    auto [p, printed] = load(c.text);
    EXPECT_EQ(p, SsrScenePreset{}) << (c.text ? c.text : "no file");
    EXPECT_TRUE(printed.starts_with(kPrefix + c.reason_starts)) << printed;
    EXPECT_EQ(printed.back(), '\n');
    // The only newline being the last character proves the reason fits on one line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line";
  }
}

TEST_F(SsrPreset, GoodFilesChangeOnlyWhatTheyName) {
  // An empty object surrounded by whitespace keeps every default and prints nothing.
  auto [empty, quiet] = load(" {} \n");
  EXPECT_EQ(empty, SsrScenePreset{});
  EXPECT_EQ(quiet, "");

  // The unknown "comment" key is ignored, and 256, the upper bound of stripe_count, is accepted.
  auto [moved, printed] = load(R"({"camera_distance": 5, "comment": "ignored", "stripe_count": 256})");
  EXPECT_EQ(printed, "");
  SsrScenePreset expected;
  expected.camera_distance = 5.0f;
  expected.stripe_count = 256;
  EXPECT_EQ(moved, expected);

  // Named nested objects replace their defaults, and the two spheres replace the nine defaults.
  // The omitted stripe keeps its default.
  auto [full, none] = load(
      (R"({"render": {"width": 64, "height": 48}, "light_dir": [0, 1, 0], "spheres": [)" + kSphere + "," + kSphere +
       R"(], "floor": {"start_y": 0.5, "color_top": [1, 1, 1], "color_bottom": [0, 0, 0],
           "reflection_strength": 1, "reflection_power": 2}})")
          .c_str());
  EXPECT_EQ(none, "");
  EXPECT_EQ(full.render.width, 64u);
  EXPECT_EQ(full.render.height, 48u);
  EXPECT_EQ(full.light_dir, (Vec3f{0, 1, 0}));
  ASSERT_EQ(full.spheres.size(), 2u);
  EXPECT_EQ(full.spheres[1], (SpherePreset{0.5f, 0.6f, 0.1f, 0.2f}));
  EXPECT_EQ(full.floor.reflection_power, 2.0f);
  EXPECT_EQ(full.stripe, StripePreset{});

  // An empty sphere list is accepted and kept empty; it does not fall back to the nine defaults.
  auto [no_spheres, ok] = load(R"({"spheres": []})");
  EXPECT_TRUE(no_spheres.spheres.empty());
}
