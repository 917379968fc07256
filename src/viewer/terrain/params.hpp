#pragma once
// The terrain scene's two settings blocks: camera and lighting
// (TerrainViewerParams) and the physically based path with its effects
// (ViewerTerrainPbrConfig), with the clamps the commands store through.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "viewer/viewer_cmd.hpp"

namespace mervane::viewer::terrain_scene {

// Angles in degrees.
struct TerrainViewerParams {
  float phi = 135.0f;
  float theta = 45.0f;
  float radius = 1000.0f;
  float fov = 55.0f;
  float sun_azimuth = 135.0f;
  float sun_elevation = 35.0f;
  float sun_intensity = 1.0f;
  float ambient = 0.3f;
  float zscale = 1.0f;
  float shadow = 0.5f;
  std::array<float, 3> background{0.5f, 0.7f, 0.9f};
  float water_level = -999999.0f;
  std::array<float, 3> water_color{0.2f, 0.4f, 0.6f};
};

// The values a load sets for a raster whose larger side is `terrain_width`.
TerrainViewerParams params_for_terrain(float terrain_width);

// Stores every supplied field of SetTerrain with its clamp; a clamped NaN
// takes the lower bound and a non-finite phi is ignored, so the camera stays finite.
void apply_set_terrain(TerrainViewerParams& params, const cmd::SetTerrain& c);
// Stores the camera of SetTerrainCamera with the clamps of SetTerrain
// (theta 5..85, radius 100..50000, fov 10..120); phi as given unless not finite.
void apply_set_terrain_camera(TerrainViewerParams& params, const cmd::SetTerrainCamera& c);

// "phi=.. theta=.. radius=.. fov=.. | sun_az=.. sun_el=.. intensity=.. ambient=.. | zscale=.. shadow=..".
std::string params_line(const TerrainViewerParams& params);

struct HeightAoSettings {
  bool enabled = false;
  uint32_t directions = 6;
  uint32_t steps = 16;
  float max_distance = 200.0f;
  float strength = 1.0f;
  float resolution_scale = 0.5f;
};

struct SunVisibilitySettings {
  bool enabled = false;
  std::string mode = "soft";
  uint32_t samples = 4;
  uint32_t steps = 24;
  float max_distance = 400.0f;
  float softness = 1.0f;
  float bias = 0.01f;
  float resolution_scale = 0.5f;
};

struct MaterialLayerSettings {
  bool snow_enabled = false;
  float snow_altitude_min = 2500.0f;
  float snow_altitude_blend = 200.0f;
  float snow_slope_max = 45.0f;
  bool rock_enabled = false;
  float rock_slope_min = 45.0f;
  bool wetness_enabled = false;
  float wetness_strength = 0.3f;
};

struct VectorOverlaySettings {
  bool depth_test = false;
  float depth_bias = 0.001f;
  bool halo_enabled = false;
  float halo_width = 2.0f;
  std::array<float, 4> halo_color{0.0f, 0.0f, 0.0f, 0.5f};
};

struct TonemapSettings {
  std::string operator_ = "aces";
  float white_point = 4.0f;
  bool white_balance_enabled = false;
  float temperature = 6500.0f;
  float tint = 0.0f;
};

struct DofSettings {
  bool enabled = false;
  float f_stop = 5.6f;
  float focus_distance = 500.0f;
  float focal_length = 50.0f;
  uint32_t quality = 8;  // sample count
  float max_blur_radius = 32.0f;
  float blur_strength = 25.0f;
  float tilt_pitch = 0.0f;  // radians
  float tilt_yaw = 0.0f;    // radians
};

struct MotionBlurSettings {
  bool enabled = false;
  uint32_t samples = 16;
  float shutter_open = 0.0f;
  float shutter_close = 0.5f;
  float cam_phi_delta = 0.0f;
  float cam_theta_delta = 0.0f;
  float cam_radius_delta = 0.0f;
};

struct LensEffectsSettings {
  bool enabled = false;
  float distortion = 0.0f;
  float chromatic_aberration = 0.0f;
  float vignette_strength = 0.0f;
  float vignette_radius = 0.7f;
  float vignette_softness = 0.3f;
};

struct DenoiseSettings {
  bool enabled = false;
  std::string method = "atrous";
  uint32_t iterations = 3;
  float sigma_color = 10.0f;
};

struct VolumetricsSettings {
  bool enabled = false;
  std::string mode = "height";
  float density = 0.01f;
  float scattering = 0.5f;
  float absorption = 0.1f;
  float height_falloff = 0.01f;
  bool light_shafts = false;
  float shaft_intensity = 1.0f;
  uint32_t steps = 32;
  bool half_res = false;
};

// lo..hi; NaN gives lo, so no stored value is NaN.
float clampf(float v, float lo, float hi);

struct OverlaySettings {
  bool enabled = false;
  float opacity = 1.0f;
  bool solid = true;
};

struct ViewerTerrainPbrConfig {
  bool enabled = false;
  std::optional<std::string> hdr_path;
  float ibl_intensity = 1.0f;
  std::string shadow_technique = "pcss";
  uint32_t shadow_map_res = 2048;
  float exposure = 1.0f;
  uint32_t msaa = 1;
  float normal_strength = 1.0f;
  uint32_t debug_mode = 0;
  HeightAoSettings height_ao;
  SunVisibilitySettings sun_visibility;
  MaterialLayerSettings materials;
  VectorOverlaySettings vector_overlay;
  TonemapSettings tonemap;
  DofSettings dof;
  MotionBlurSettings motion_blur;
  LensEffectsSettings lens_effects;
  DenoiseSettings denoise;
  VolumetricsSettings volumetrics;
  OverlaySettings overlay;
};

// Stores every supplied field of SetTerrainPbr (its sky block aside) with
// the clamps and word rules of the configuration.
void apply_set_terrain_pbr(ViewerTerrainPbrConfig& config, const cmd::SetTerrainPbr& c);

// The pieces of the "[terrain_pbr] updated: " line, joined with " | ".
std::string pbr_summary(const ViewerTerrainPbrConfig& config);

}  // namespace mervane::viewer::terrain_scene
