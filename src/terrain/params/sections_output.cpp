// Optional sections vector_overlay, tonemap, aov, dof, motion_blur,
// lens_effects and denoise.
#include "camera/matrix.hpp"
#include "terrain/params/sections.hpp"

namespace mervane::terrain {

VectorOverlaySection read_vector_overlay_section(AttrSource& s) {
  VectorOverlaySection r;
  read_optional(s, "depth_test", r.depth_test);
  read_optional(s, "depth_bias", r.depth_bias);
  read_optional(s, "depth_bias_slope", r.depth_bias_slope);
  read_optional(s, "halo_enabled", r.halo_enabled);
  read_optional(s, "halo_width", r.halo_width);
  // A three-item halo_color such as (1, 1, 1) keeps the default alpha 0.5; a sequence with any
  // non-converting item leaves all four components at their defaults.
  read_optional(s, "halo_color", r.halo_color);
  read_optional(s, "halo_blur", r.halo_blur);
  read_optional(s, "contour_enabled", r.contour_enabled);
  read_optional(s, "contour_width", r.contour_width);
  read_optional(s, "contour_color", r.contour_color);
  return r;
}

TonemapSection read_tonemap_section(AttrSource& s) {
  TonemapSection r;
  std::string op = "aces";
  std::string lowered;
  // operator is taken lower-cased, so "ACES" and "Reinhard" match; on failure discard_error drops
  // the source's kept error so the section stays lenient and op stays "aces".
  if (s.lowered_text("operator", lowered) == AttrSource::Read::Ok) op = std::move(lowered);
  else s.discard_error();
  // Any text not listed, including "aces" itself, falls to code 2.
  r.operator_code = op == "reinhard"            ? 0
                    : op == "reinhard_extended" ? 1
                    : op == "uncharted2"        ? 3
                    : op == "exposure"          ? 4
                                                : 2;
  read_optional(s, "white_point", r.white_point);
  read_optional(s, "lut_enabled", r.lut_enabled);
  // An unusable lut_path leaves it as nullopt.
  read_optional(s, "lut_path", r.lut_path);
  read_optional(s, "lut_strength", r.lut_strength);
  read_optional(s, "white_balance_enabled", r.white_balance_enabled);
  read_optional(s, "temperature", r.temperature);
  read_optional(s, "tint", r.tint);
  return r;
}

AovSection read_aov_section(AttrSource& s) {
  AovSection r;
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "albedo", r.albedo);
  read_optional(s, "normal", r.normal);
  read_optional(s, "depth", r.depth);
  // output_dir is optional text: a missing or unusable value leaves nullopt.
  read_optional(s, "output_dir", r.output_dir);
  read_optional(s, "format", r.format);
  return r;
}

DofSection read_dof_section(AttrSource& s) {
  DofSection r;
  // These texts are matched case-sensitively and are not lowered, unlike the tonemap operator:
  // "Separable" gives gather (0) and "ULTRA" gives medium (1).
  std::string method = "gather", quality = "medium";
  read_optional(s, "method", method);
  r.method = method == "separable" ? 1 : 0;
  read_optional(s, "quality", quality);
  r.quality = quality == "low" ? 0 : quality == "high" ? 2 : quality == "ultra" ? 3 : 1;
  read_optional(s, "tilt_pitch", r.tilt_pitch);
  // The value is read in degrees and converted after the read, e.g. 90 becomes about 1.5708; the
  // default 0 stays 0.
  r.tilt_pitch *= camera::kDegToRad;
  read_optional(s, "tilt_yaw", r.tilt_yaw);
  r.tilt_yaw *= camera::kDegToRad;
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "f_stop", r.f_stop);
  read_optional(s, "focus_distance", r.focus_distance);
  read_optional(s, "focal_length", r.focal_length);
  read_optional(s, "show_coc", r.show_coc);
  read_optional(s, "debug_mode", r.debug_mode);
  return r;
}

MotionBlurSection read_motion_blur_section(AttrSource& s) {
  MotionBlurSection r;
  // seed stays nullopt when it is missing or unusable, which is how a missing seed is told apart
  // from seed 0.
  read_optional(s, "seed", r.seed);
  read_optional(s, "enabled", r.enabled);
  // samples is not clamped here, unlike the height-pass counts.
  read_optional(s, "samples", r.samples);
  read_optional(s, "shutter_open", r.shutter_open);
  read_optional(s, "shutter_close", r.shutter_close);
  read_optional(s, "cam_phi_delta", r.cam_phi_delta);
  read_optional(s, "cam_theta_delta", r.cam_theta_delta);
  read_optional(s, "cam_radius_delta", r.cam_radius_delta);
  return r;
}

LensEffectsSection read_lens_effects_section(AttrSource& s) {
  LensEffectsSection r;
  read_optional(s, "enabled", r.enabled);
  read_optional(s, "distortion", r.distortion);
  read_optional(s, "chromatic_aberration", r.chromatic_aberration);
  read_optional(s, "vignette_strength", r.vignette_strength);
  read_optional(s, "vignette_radius", r.vignette_radius);
  read_optional(s, "vignette_softness", r.vignette_softness);
  return r;
}

DenoiseSection read_denoise_section(AttrSource& s) {
  DenoiseSection r;
  std::string method = "atrous";
  read_optional(s, "method", method);
  // Only exact matches count: "Bilateral" or a non-str value gives atrous (0).
  r.method = method == "bilateral" ? 1 : method == "none" ? 2 : 0;
  read_optional(s, "enabled", r.enabled);
  // iterations keeps 3 when the value is negative or is not an integer.
  read_optional(s, "iterations", r.iterations);
  read_optional(s, "sigma_color", r.sigma_color);
  read_optional(s, "sigma_normal", r.sigma_normal);
  read_optional(s, "sigma_depth", r.sigma_depth);
  read_optional(s, "edge_stopping", r.edge_stopping);
  return r;
}

}  // namespace mervane::terrain
