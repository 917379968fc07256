#pragma once
// The SSR verification scene read from assets/p5/p5_ssr_scene.json: glossy
// spheres of rising roughness over a reflective floor in front of a bright
// stripe. Reading never fails: any fault gives the built-in scene and one
// line on standard error.
//
//   SsrScenePreset p = load_ssr_scene_preset();       // the file, or the defaults
//   auto r = parse_ssr_scene_preset(text);            // the reason text on failure
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace mervane::p5 {

using Vec3f = std::array<float, 3>;

struct RenderPreset {
  uint32_t width = 1920;
  uint32_t height = 1080;

  bool operator==(const RenderPreset&) const = default;
};

struct StripePreset {
  float center_y = 0.68f;
  float half_thickness = 0.02f;
  Vec3f inner_color{1.0f, 1.0f, 0.95f};
  Vec3f outer_color{1.0f, 0.8f, 0.25f};
  float glow_strength = 1.5f;

  bool operator==(const StripePreset&) const = default;
};

struct FloorPreset {
  float start_y = 0.63f;
  Vec3f color_top{0.16f, 0.15f, 0.13f};
  Vec3f color_bottom{0.08f, 0.08f, 0.07f};
  float reflection_strength = 0.2f;
  float reflection_power = 3.0f;

  bool operator==(const FloorPreset&) const = default;
};

// Placement as fractions: offset_x of the image width, center_y of the
// height (0 at the top), radius of the height.
struct SpherePreset {
  float offset_x = 0.0f;
  float center_y = 0.0f;
  float radius = 0.0f;
  float roughness = 0.0f;

  bool operator==(const SpherePreset&) const = default;
};

// The nine default spheres: offset_x 0.15 + 0.0875 i, roughness 0.1 + 0.1 i.
std::vector<SpherePreset> default_ssr_spheres();

struct SsrScenePreset {
  RenderPreset render;
  float light_intensity = 1.0f;
  Vec3f light_dir{-0.3f, 0.6f, 0.74f};
  Vec3f background_top{0.04f, 0.07f, 0.12f};
  Vec3f background_bottom{0.24f, 0.42f, 0.62f};
  float floor_horizon = 0.58f;
  Vec3f env_tint{0.28f, 0.38f, 0.55f};
  StripePreset stripe;
  FloorPreset floor;
  std::vector<SpherePreset> spheres = default_ssr_spheres();
  float camera_distance = 3.0f;
  float camera_height = 1.0f;
  uint32_t stripe_count = 8;
  float stripe_bright_intensity = 0.9f;
  float stripe_dark_intensity = 0.1f;

  bool operator==(const SsrScenePreset&) const = default;
};

inline constexpr std::string_view kSsrPresetPath = "assets/p5/p5_ssr_scene.json";

// The preset in `text`, or the reason: the JSON reader's text with line and
// column ("missing field `height` at line 1, column 24", "invalid type:
// string, expected struct RenderPreset at ...", "duplicate field `floor` at
// ..."), or "stripe_count must be 1..256".
Result<SsrScenePreset, std::string> parse_ssr_scene_preset(std::string_view text);

// Reads `path` (relative to the working directory); on any failure prints
// "[P5] Falling back to default SSR scene (<path>); reason: <reason>" on
// standard error and returns the defaults. An unreadable or non-UTF-8 file
// has the reason "read SSR scene preset <path>".
SsrScenePreset load_ssr_scene_preset(const std::string& path = std::string(kSsrPresetPath));

}  // namespace mervane::p5
