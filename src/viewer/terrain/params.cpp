/*
 * Holds the clamps and word rules through which viewer commands write the terrain scene's camera,
 * lighting and PBR settings, plus one-line summaries of both blocks. Each apply function copies
 * only the fields a command supplies. Numbers pass through clampf, clampu or max_or_low, and words
 * through accepted_word or a fixed choice.
 */
#include "viewer/terrain/params.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "util/format.hpp"
#include "util/utf8.hpp"
#include "util/finite.hpp"

namespace mervane::viewer::terrain_scene {

float clampf(float v, float lo, float hi) {
  // NaN fails both comparisons, so std::max and std::min would pass it through unchanged;
  // returning lo keeps it out. Infinities clamp to the nearest bound, e.g. clampf(inf, 5, 85)
  // gives 85.
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

namespace {

uint32_t clampu(uint32_t v, uint32_t lo, uint32_t hi) { return std::min(std::max(v, lo), hi); }

// The lower-cased word when it is one of `allowed`; otherwise `current`.
std::string accepted_word(std::string_view word, const std::string& current,
                          std::initializer_list<std::string_view> allowed) {
  // Matching ignores ASCII case and stores the lower-cased word, so "PCF" stores "pcf". An unknown
  // word keeps the current value instead of a default.
  const std::string w = text::lower_for_ascii_lookup(word);
  for (std::string_view a : allowed)
    if (w == a) return w;
  return current;
}

uint32_t dof_samples(std::string_view quality) {
  // Any unlisted word gives 8 samples.
  const std::string q = text::lower_for_ascii_lookup(quality);
  if (q == "low") return 4;
  if (q == "high") return 16;
  if (q == "ultra") return 32;
  return 8;
}

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

}  // namespace

TerrainViewerParams params_for_terrain(float terrain_width) {
  TerrainViewerParams p;
  // The orbit starts 1.5 terrain widths out, e.g. width 2000 gives radius 3000. This value is not
  // clamped, so a wide raster can start beyond the 50000 that SetTerrain allows.
  p.radius = 1.5f * terrain_width;
  return p;
}

void apply_set_terrain(TerrainViewerParams& p, const cmd::SetTerrain& c) {
  // sun_azimuth, background and the water values are stored without a clamp.
  if (c.phi && std::isfinite(*c.phi)) p.phi = *c.phi;
  if (c.theta) p.theta = clampf(*c.theta, 5.0f, 85.0f);
  if (c.radius) p.radius = clampf(*c.radius, 100.0f, 50000.0f);
  if (c.fov) p.fov = clampf(*c.fov, 10.0f, 120.0f);
  if (c.sun_azimuth) p.sun_azimuth = *c.sun_azimuth;
  if (c.sun_elevation) p.sun_elevation = clampf(*c.sun_elevation, -90.0f, 90.0f);
  if (c.sun_intensity) p.sun_intensity = max_or_low(*c.sun_intensity, 0.0f);
  if (c.ambient) p.ambient = clampf(*c.ambient, 0.0f, 1.0f);
  if (c.zscale) p.zscale = max_or_low(*c.zscale, 0.01f);
  if (c.shadow) p.shadow = clampf(*c.shadow, 0.0f, 1.0f);
  if (c.background) p.background = *c.background;
  if (c.water_level) p.water_level = *c.water_level;
  if (c.water_color) p.water_color = *c.water_color;
}

void apply_set_terrain_camera(TerrainViewerParams& p, const cmd::SetTerrainCamera& c) {
  if (std::isfinite(c.phi_deg)) p.phi = c.phi_deg;  // sin and cos of a non-finite angle are NaN
  // Unlike in SetTerrain, every camera field is always written, so a NaN theta stores 5 instead of
  // keeping the current value.
  p.theta = clampf(c.theta_deg, 5.0f, 85.0f);
  p.radius = clampf(c.radius, 100.0f, 50000.0f);
  p.fov = clampf(c.fov_deg, 10.0f, 120.0f);
}

std::string params_line(const TerrainViewerParams& p) {
  return "phi=" + fmt::fixed(p.phi, 1) + " theta=" + fmt::fixed(p.theta, 1) + " radius=" + fmt::fixed(p.radius, 0) +
         " fov=" + fmt::fixed(p.fov, 1) + " | sun_az=" + fmt::fixed(p.sun_azimuth, 1) +
         " sun_el=" + fmt::fixed(p.sun_elevation, 1) + " intensity=" + fmt::fixed(p.sun_intensity, 2) +
         " ambient=" + fmt::fixed(p.ambient, 2) + " | zscale=" + fmt::fixed(p.zscale, 2) +
         " shadow=" + fmt::fixed(p.shadow, 2);
}

void apply_set_terrain_pbr(ViewerTerrainPbrConfig& cfg, const cmd::SetTerrainPbr& c) {
  if (c.enabled) cfg.enabled = *c.enabled;
  if (c.hdr_path) cfg.hdr_path = *c.hdr_path;
  if (c.ibl_intensity) cfg.ibl_intensity = max_or_low(*c.ibl_intensity, 0.0f);
  if (c.shadow_technique)
    cfg.shadow_technique = accepted_word(*c.shadow_technique, cfg.shadow_technique,
                                         {"none", "hard", "pcf", "pcss", "vsm", "evsm", "msm"});
  if (c.shadow_map_res) cfg.shadow_map_res = clampu(*c.shadow_map_res, 512, 8192);
  if (c.exposure) cfg.exposure = max_or_low(*c.exposure, 0.0f);
  // Only 1, 4 or 8 are accepted. Any other count, e.g. 2, falls back to 1 rather than to the
  // current value.
  if (c.msaa) cfg.msaa = (*c.msaa == 1 || *c.msaa == 4 || *c.msaa == 8) ? *c.msaa : 1;
  if (c.normal_strength) cfg.normal_strength = clampf(*c.normal_strength, 0.0f, 10.0f);
  if (c.debug_mode) cfg.debug_mode = *c.debug_mode;
  // A supplied block overwrites every field it carries at once, each with its own clamp. Fields it
  // cannot carry, such as dof max_blur_radius or volumetrics steps and height_falloff, keep their
  // values.
  if (const auto& a = c.height_ao) {
    auto& d = cfg.height_ao;
    d.enabled = a->enabled;
    d.directions = clampu(a->directions, 4, 16);
    d.steps = clampu(a->steps, 8, 64);
    d.max_distance = max_or_low(a->max_distance, 0.0f);
    d.strength = clampf(a->strength, 0.0f, 2.0f);
    d.resolution_scale = clampf(a->resolution_scale, 0.1f, 1.0f);
  }
  if (const auto& a = c.sun_visibility) {
    auto& d = cfg.sun_visibility;
    d.enabled = a->enabled;
    // Only the exact lower-case "hard" selects hard mode; "Hard" or any other word stores "soft".
    d.mode = a->mode == "hard" ? "hard" : "soft";
    d.samples = clampu(a->samples, 1, 16);
    d.steps = clampu(a->steps, 8, 64);
    d.max_distance = max_or_low(a->max_distance, 0.0f);
    d.softness = clampf(a->softness, 0.0f, 4.0f);
    d.bias = clampf(a->bias, 0.0f, 0.1f);
    d.resolution_scale = clampf(a->resolution_scale, 0.1f, 1.0f);
  }
  if (const auto& a = c.materials) {
    auto& d = cfg.materials;
    d.snow_enabled = a->snow_enabled;
    d.snow_altitude_min = max_or_low(a->snow_altitude_min, 0.0f);
    d.snow_altitude_blend = max_or_low(a->snow_altitude_blend, 0.0f);
    d.snow_slope_max = clampf(a->snow_slope_max, 0.0f, 90.0f);
    d.rock_enabled = a->rock_enabled;
    d.rock_slope_min = clampf(a->rock_slope_min, 0.0f, 90.0f);
    d.wetness_enabled = a->wetness_enabled;
    d.wetness_strength = clampf(a->wetness_strength, 0.0f, 1.0f);
  }
  if (const auto& a = c.vector_overlay) {
    auto& d = cfg.vector_overlay;
    d.depth_test = a->depth_test;
    d.depth_bias = max_or_low(a->depth_bias, 0.0f);
    d.halo_enabled = a->halo_enabled;
    d.halo_width = max_or_low(a->halo_width, 0.0f);
    d.halo_color = a->halo_color;
  }
  if (const auto& a = c.tonemap) {
    auto& d = cfg.tonemap;
    d.operator_ =
        accepted_word(a->operator_, d.operator_, {"aces", "reinhard", "exposure", "uncharted2", "reinhard_extended"});
    d.white_point = max_or_low(a->white_point, 0.1f);
    d.white_balance_enabled = a->white_balance_enabled;
    d.temperature = clampf(a->temperature, 2000.0f, 12000.0f);
    d.tint = clampf(a->tint, -1.0f, 1.0f);
  }
  if (const auto& a = c.dof) {
    auto& d = cfg.dof;
    d.enabled = a->enabled;
    // f_stop is clamped first because blur_strength is derived from it.
    d.f_stop = clampf(a->f_stop, 1.4f, 22.0f);
    d.focus_distance = max_or_low(a->focus_distance, 1.0f);
    d.focal_length = clampf(a->focal_length, 10.0f, 200.0f);
    d.quality = dof_samples(a->quality);
    // This equals 70 / f_stop, so 5.6 gives 12.5. Over the clamped range 1.4..22 it runs from 50
    // down to about 3.2.
    d.blur_strength = 1.4f / d.f_stop * 50.0f;
    // Degrees become radians here, e.g. 90 gives about 1.571.
    d.tilt_pitch = a->tilt_pitch * kDegToRad;
    d.tilt_yaw = a->tilt_yaw * kDegToRad;
  }
  if (const auto& a = c.motion_blur) {
    auto& d = cfg.motion_blur;
    d.enabled = a->enabled;
    d.samples = clampu(a->samples, 1, 64);
    // Open and close are clamped separately, with no order enforced between them.
    d.shutter_open = clampf(a->shutter_open, 0.0f, 1.0f);
    d.shutter_close = clampf(a->shutter_close, 0.0f, 1.0f);
    d.cam_phi_delta = a->cam_phi_delta;
    d.cam_theta_delta = a->cam_theta_delta;
    d.cam_radius_delta = a->cam_radius_delta;
  }
  if (const auto& a = c.lens_effects) {
    auto& d = cfg.lens_effects;
    d.enabled = a->enabled;
    d.distortion = clampf(a->distortion, -0.5f, 0.5f);
    d.chromatic_aberration = clampf(a->chromatic_aberration, 0.0f, 0.1f);
    d.vignette_strength = clampf(a->vignette_strength, 0.0f, 1.0f);
    d.vignette_radius = clampf(a->vignette_radius, 0.1f, 1.0f);
    d.vignette_softness = clampf(a->vignette_softness, 0.1f, 1.0f);
  }
  if (const auto& a = c.denoise) {
    auto& d = cfg.denoise;
    d.enabled = a->enabled;
    // The denoise method and the volumetrics mode are stored as given, without a word check.
    d.method = a->method;
    d.iterations = clampu(a->iterations, 1, 8);
    d.sigma_color = max_or_low(a->sigma_color, 0.1f);
  }
  if (const auto& a = c.volumetrics) {
    auto& d = cfg.volumetrics;
    d.enabled = a->enabled;
    d.mode = a->mode;
    d.density = clampf(a->density, 0.0f, 0.5f);
    d.scattering = clampf(a->scattering, 0.0f, 1.0f);
    d.absorption = clampf(a->absorption, 0.0f, 1.0f);
    d.light_shafts = a->light_shafts;
    d.shaft_intensity = clampf(a->shaft_intensity, 0.0f, 10.0f);
    d.half_res = a->half_res;
  }
}

// The first four parts and tonemap always appear. Height AO, sun visibility, materials and the
// vector overlay add a part only when switched on.
std::string pbr_summary(const ViewerTerrainPbrConfig& c) {
  std::vector<std::string> parts;
  parts.push_back(std::string("PBR: ") + (c.enabled ? "ON" : "OFF"));
  parts.push_back("shadow=" + c.shadow_technique + " res=" + std::to_string(c.shadow_map_res));
  parts.push_back("IBL=" + fmt::fixed(c.ibl_intensity, 2) + " exp=" + fmt::fixed(c.exposure, 2));
  parts.push_back("msaa=" + std::to_string(c.msaa) + " normal=" + fmt::fixed(c.normal_strength, 2));
  if (c.height_ao.enabled)
    parts.push_back("height_ao=ON dirs=" + std::to_string(c.height_ao.directions) +
                    " steps=" + std::to_string(c.height_ao.steps));
  if (c.sun_visibility.enabled)
    parts.push_back("sun_vis=" + c.sun_visibility.mode + " samples=" + std::to_string(c.sun_visibility.samples) +
                    " steps=" + std::to_string(c.sun_visibility.steps));
  if (c.materials.snow_enabled || c.materials.rock_enabled)
    parts.push_back(std::string("materials: snow=") + fmt::boolean(c.materials.snow_enabled) +
                    " rock=" + fmt::boolean(c.materials.rock_enabled));
  if (c.vector_overlay.depth_test || c.vector_overlay.halo_enabled)
    parts.push_back(std::string("overlay: depth=") + fmt::boolean(c.vector_overlay.depth_test) +
                    " halo=" + fmt::boolean(c.vector_overlay.halo_enabled));
  parts.push_back("tonemap=" + c.tonemap.operator_);
  std::string out;
  // The separator goes before every part but the first, so the line has no leading or trailing " |
  // ".
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " | " : "") + parts[i];
  return out;
}

}  // namespace mervane::viewer::terrain_scene
