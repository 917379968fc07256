/*
 * Turns terrain render parameters into the GPU-side uniform blocks for one frame: frame sizes,
 * light, camera view and projection, shading, overlay/colour, IBL, fog, material layers, and the
 * default water and material blocks. Most functions are pure packers that read a
 * TerrainRenderParams or one of its sections and clamp or sanitise each value before placing it in
 * a four-float slot. is_mesh_mode drives both the orbit eye and the spacing, so the camera and
 * terrain scale stay consistent. Environment overrides are parsed once by read_env_overrides and
 * then fed into overlay_uniforms. frame_switches reads the finished shading, overlay and layer
 * blocks back to decide which shader features to enable.
 */
#include "terrain/renderer/frame_uniforms.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "camera/camera.hpp"
#include "gpu/names.hpp"
#include "terrain/renderer/pass_draw.hpp"
#include "util/format.hpp"
#include "util/log.hpp"
#include "util/saturate.hpp"
#include "util/utf8.hpp"

namespace mervane::terrain {
namespace {

// Degrees-to-radians factor, applied as deg * kDeg throughout.
constexpr float kDeg = 0.017453292f;

// Rounds side * scale to the nearest integer and floors it at 1, so a zero side or a tiny product
// never gives a zero-sized target; e.g. 1920 at scale 0.5 gives 960, and 0 gives 1.
uint32_t scaled_side(uint32_t side, float scale) {
  const double v = std::round(static_cast<double>(side) * static_cast<double>(scale));
  return std::max<uint32_t>(1, saturating_cast<uint32_t>(v));
}


}  // namespace

// The output size is taken as given, while the internal render size follows the clamped scale;
// e.g. 800x600 with render_scale 0.1 clamps to 0.25 and gives 200x150.
FrameSizes frame_sizes(const TerrainRenderParams& p) {
  FrameSizes s;
  s.output_width = p.size_px[0];
  s.output_height = p.size_px[1];
  s.scale = std::clamp(p.render_scale, 0.25f, 4.0f);
  s.internal_width = scaled_side(s.output_width, s.scale);
  s.internal_height = scaled_side(s.output_height, s.scale);
  return s;
}

// No character outside ASCII lower-cases to one of "mesh".
bool is_mesh_mode(std::string_view camera_mode) { return gpu::lower_ascii(camera_mode) == "mesh"; }

// A light with intensity not above zero (NaN included, since the comparison fails) is replaced by
// a white light along +Y. In that case intensity keeps the LightGPU default. Both cone cosines are
// set to 1.
lighting::LightGPU frame_light(const LightSection& light) {
  lighting::LightGPU l;
  l.type_ = static_cast<uint32_t>(lighting::LightType::Directional);
  l.cone_cos[0] = 1.0f;
  l.cone_cos[1] = 1.0f;
  if (light.intensity > 0.0f) {
    l.intensity = light.intensity;
    for (int i = 0; i < 3; ++i) {
      l.color[i] = light.color[i];
      l.dir_ws[i] = light.direction[i];
    }
  } else {
    l.color[0] = l.color[1] = l.color[2] = 1.0f;
    l.dir_ws[1] = 1.0f;
  }
  return l;
}

// Angles arrive in degrees. In the Y-up branch theta is measured from +Y, so theta 90 and phi 0
// put the eye at target + (r, 0, 0).
std::array<float, 3> orbit_eye(const TerrainRenderParams& p) {
  const float phi = p.cam_phi_deg * kDeg;
  const float theta = p.cam_theta_deg * kDeg;
  const float r = p.cam_radius;
  const auto& t = p.cam_target;
  // The mesh camera orbits the drawn Z-up map: phi turns about its up axis and
  // theta in (0, 180) keeps the eye above it; at phi 90 this is the Y-up eye below.
  if (is_mesh_mode(p.camera_mode))
    return {t[0] + r * std::cos(theta) * std::cos(phi), t[1] + r * std::cos(theta) * std::sin(phi),
            t[2] + r * std::sin(theta)};
  // Y-up orbit: eye = target + r * (sin theta cos phi, cos theta, sin theta sin phi).
  return {t[0] + r * std::sin(theta) * std::cos(phi), t[1] + r * std::cos(theta),
          t[2] + r * std::sin(theta) * std::sin(phi)};
}

// Mesh mode scales the grid by terrain_span, floored at 0.001 so the spacing is never zero or
// negative; other modes use unit spacing.
float terrain_spacing(const TerrainRenderParams& p) {
  return is_mesh_mode(p.camera_mode) ? std::max(p.terrain_span, 0.001f) : 1.0f;
}

// Builds the look-at view and a perspective projection whose entries place near at depth 0 and far
// at depth 1. Tracing z = -near gives (-far*near + near*far)/(near-far)/near = 0, and z = -far
// gives 1. Aspect comes from the output pixel size, not the internal size.
TerrainUniforms terrain_uniforms(const TerrainRenderParams& p) {
  TerrainUniforms u;
  const auto eye = orbit_eye(p);
  const bool mesh = is_mesh_mode(p.camera_mode);
  // Upright: the up axis of the orbit's frame projects up the image.
  const Vec3 up = mesh ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
  u.view = camera::view_matrix_look_at_pole_safe({eye[0], eye[1], eye[2]},
                                                 {p.cam_target[0], p.cam_target[1], p.cam_target[2]}, up);
  // c is the cotangent of half the vertical field of view; a 90 degree fov gives c = 1.
  const float t = p.fov_y_deg * kDeg * 0.5f;
  const float c = std::cos(t) / std::sin(t);
  const float aspect = static_cast<float>(p.size_px[0]) / static_cast<float>(p.size_px[1]);
  const float near = p.clip[0], far = p.clip[1];
  u.proj = {};
  at(u.proj, 0, 0) = c / aspect;
  at(u.proj, 1, 1) = c;
  at(u.proj, 2, 2) = far / (near - far);
  at(u.proj, 3, 2) = -1.0f;
  at(u.proj, 2, 3) = near * far / (near - far);
  u.sun_exposure = {p.light.direction[0], p.light.direction[1], p.light.direction[2], p.light.intensity};
  const float spacing = terrain_spacing(p);
  // x and y share the spacing, z carries the height exaggeration, and w passes the raw
  // render_scale rather than the clamped one.
  u.spacing_h_exag = {spacing, spacing, p.z_scale, p.render_scale};
  u.camera_mode_params = {mesh ? 1.0f : 0.0f, static_cast<float>(kMeshGrid), 0.0f, 0.0f};
  return u;
}

// Case-sensitive match; any unrecognised mode, including an empty one, gives code 0.
float height_curve_code(std::string_view mode) {
  if (mode == "pow") return 1.0f;
  if (mode == "smoothstep") return 2.0f;
  if (mode == "lut") return 3.0f;
  return 0.0f;
}

// Packs triplanar, POM, per-layer material and clamp settings. Layer material slots past the
// clamped layer count, or past the materials the set provides, get neutral roughness 1 and
// metallic 0.
TerrainShadingUniforms shading_uniforms(const TerrainRenderParams& p, const render::MaterialSet& set,
                                        const std::array<float, 4>& layer_heights, uint32_t layer_count) {
  TerrainShadingUniforms u;
  u.triplanar_params = {p.triplanar.scale, p.triplanar.blend_sharpness, p.triplanar.normal_strength,
                        p.pom.enabled ? p.pom.scale : 0.0f};
  if (p.pom.enabled) {
    // Bit-style flags: 1 for enabled, plus 2 for occlusion, plus 4 for shadow; e.g. occlusion
    // without shadow gives 3. When POM is off, pom_steps keeps its default.
    const float flags = 1.0f + 2.0f * (p.pom.occlusion ? 1.0f : 0.0f) + 4.0f * (p.pom.shadow ? 1.0f : 0.0f);
    u.pom_steps = {static_cast<float>(p.pom.min_steps), static_cast<float>(p.pom.max_steps),
                   static_cast<float>(p.pom.refine_steps), flags};
  }
  u.layer_heights = layer_heights;
  // A layer_count of 0 is treated as 1, and anything above 4 is capped, because only four slots
  // exist.
  const uint32_t layers = std::clamp<uint32_t>(layer_count == 0 ? 1 : layer_count, 1, 4);
  const size_t n = std::min<size_t>(set.materials.size(), layers);
  for (size_t i = 0; i < 4; ++i) {
    u.layer_roughness[i] = i < n ? set.materials[i].roughness : 1.0f;
    u.layer_metallic[i] = i < n ? set.materials[i].metallic : 0.0f;
  }
  const float l = static_cast<float>(layer_count);
  // The half width shrinks as the layer count grows but never goes below 0.05; e.g. 4 layers give
  // 0.125 and 20 layers give 0.05. layer_control uses the unclamped layer_count here, not the
  // capped one.
  const float half_width = layer_count < 2 ? 1.0f : std::max(0.5f / l, 0.05f);
  u.layer_control = {layer_count >= 2 ? l : 1.0f, half_width, p.lod.bias, p.lod.lod0_bias};
  // The light colour is premultiplied by intensity; exposure rides in the w slot.
  u.light_params = {p.light.color[0] * p.light.intensity, p.light.color[1] * p.light.intensity,
                    p.light.color[2] * p.light.intensity, p.exposure};
  u.clamp0 = {p.clamp.height_range[0], p.clamp.height_range[1], p.clamp.slope_range[0], p.clamp.slope_range[1]};
  u.clamp1 = {p.clamp.ambient_range[0], p.clamp.ambient_range[1], p.clamp.shadow_range[0],
              p.clamp.shadow_range[1]};
  u.clamp2 = {p.clamp.occlusion_range[0], p.clamp.occlusion_range[1], static_cast<float>(p.lod.level),
              static_cast<float>(p.sampling.anisotropy)};
  u.height_curve = {height_curve_code(p.height_curve_mode), std::clamp(p.height_curve_strength, 0.0f, 1.0f),
                    std::max(p.height_curve_power, 0.01f), clamp_or_low(p.lambert_contrast, 0.0f, 1.0f)};
  return u;
}

// Accepts only a whole string of decimal digits with an optional single sign. Trailing text, an
// empty string and values outside int32 all give nullopt; e.g. "+5" gives 5, and "+-5" keeps its
// '+' and fails to parse.
std::optional<int32_t> parse_env_int(std::string_view text) {
  // from_chars reads a '-' itself: a '+' is dropped only when no sign follows.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (text.front() == '-' && text.size() == 1) return std::nullopt;
  return value;
}

// A leading '+' is skipped unless a '-' follows it. The infinity and NaN spellings are matched
// case-insensitively, so "+INF" is accepted. A lone "+" leaves an empty range, which from_chars
// rejects.
std::optional<float> parse_env_float(std::string_view text) {
  if (text.empty()) return std::nullopt;
  float value = 0.0f;
  const char* begin = text.data();
  if (text.front() == '+') {
    if (text.size() > 1 && text[1] == '-') return std::nullopt;
    ++begin;
  }
  const char* end = text.data() + text.size();
  const std::string lowered = gpu::lower_ascii(std::string_view(begin, end - begin));
  if (lowered == "inf" || lowered == "infinity") return std::numeric_limits<float>::infinity();
  if (lowered == "-inf" || lowered == "-infinity") return -std::numeric_limits<float>::infinity();
  if (lowered == "nan" || lowered == "-nan") return std::numeric_limits<float>::quiet_NaN();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Trailing characters reject the text, but an out-of-range number is still accepted rather than
  // rejected.
  if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
  return value;
}

// Each variable is read only when present. A present but unparseable value leaves its override
// empty, which consumers treat the same as an absent one.
EnvOverrides read_env_overrides() {
  EnvOverrides e;
  if (auto t = env_utf8("QZ_COLOR_DEBUG_MODE")) e.debug_mode = parse_env_int(*t);
  if (auto t = env_utf8("QZ_ROUGHNESS_MULT")) e.roughness_mult = parse_env_float(*t);
  if (auto t = env_utf8("QZ_SPEC_AA_ENABLED")) e.spec_aa_enabled = parse_env_float(*t);
  if (auto t = env_utf8("QZ_SPECAA_SIGMA_SCALE")) e.specaa_sigma_scale = parse_env_float(*t);
  return e;
}

// A non-zero parameter mode wins over the environment. Codes 40 to 42 and 100 to 113 pass through
// unchanged; anything else is clamped into 0 to 33, so 50 becomes 33 and -5 becomes 0.
float resolve_debug_mode(uint32_t param_mode, std::optional<int32_t> env_mode) {
  const int64_t r = param_mode != 0 ? int64_t{param_mode} : int64_t{env_mode.value_or(0)};
  if ((r >= 40 && r <= 42) || (r >= 100 && r <= 113)) return static_cast<float>(r);
  return static_cast<float>(std::clamp<int64_t>(r, 0, 33));
}

// Without an overlay, params0 keeps its default and the blend code stays 0, which log_color_config
// reports as Replace.
OverlayUniforms overlay_uniforms(const TerrainRenderParams& p, const OverlayLayer* overlay,
                                 const EnvOverrides& env, bool has_coarse_ao) {
  OverlayUniforms u;
  float blend_code = 0.0f;
  if (overlay) {
    const float range = overlay->domain[1] - overlay->domain[0];
    // A near-zero domain width stores an inverse of 0 instead of dividing by it.
    const float inv = std::fabs(range) > 1.1920929e-07f ? 1.0f / range : 0.0f;
    u.params0 = {overlay->domain[0], inv, std::max(finite_or_zero(overlay->strength), 0.0f), overlay->offset};
    switch (overlay->blend_mode) {
      case BlendMode::Alpha: blend_code = 1.0f; break;
      case BlendMode::Multiply: blend_code = 2.0f; break;
      case BlendMode::Add: blend_code = 3.0f; break;
    }
  }
  // Only the exact strings "material" and "colormap" map to 0 and 1; every other mode becomes 2.
  const float albedo_code = p.albedo_mode == "material" ? 0.0f : p.albedo_mode == "colormap" ? 1.0f : 2.0f;
  u.params1 = {blend_code, resolve_debug_mode(p.debug_mode, env.debug_mode), albedo_code,
               std::clamp(p.colormap_strength, 0.0f, 1.0f)};
  const float rough = env.roughness_mult.value_or(1.0f);
  const float sigma = env.specaa_sigma_scale.value_or(1.0f);
  // std::max(x, NaN) keeps x only when NaN is the second argument; the
  // sigma scale multiplies a term that may be 0, so an infinite one counts as 0.
  u.params2 = {std::max(p.gamma, 0.1f), max_or_low(rough, 0.001f),
               env.spec_aa_enabled.value_or(1.0f), std::max(finite_or_zero(sigma), 0.0f)};
  u.params3 = {clamp_or_low(p.ao_weight, 0.0f, 1.0f), has_coarse_ao ? 1.0f : 0.0f, 0.0f, 0.0f};
  const float detail_scale = max_or_low(p.detail.detail_scale, 0.1f);
  u.params4 = {p.detail.enabled ? 1.0f : 0.0f, detail_scale, clamp_or_low(p.detail.normal_strength, 0.0f, 1.0f),
               clamp_or_low(p.detail.albedo_noise, 0.0f, 0.5f)};
  const float a = std::max(finite_or_zero(p.detail.fade_start), 0.0f);
  // The fade end is kept at least one unit past the fade start; e.g. a start of 10 with an end of
  // 5 gives an end of 11.
  const float fade_end = max_or_low(p.detail.fade_end, a + 1.0f);
  u.params5 = {a, fade_end, p.output_srgb_eotf ? 1.0f : 0.0f, 0.0f};
  return u;
}

// Logs nothing unless Info logging is on. It reads the codes back out of the packed uniforms, so
// the log shows the clamped values the shader receives.
void log_color_config(const OverlayUniforms& u, bool lut_bound) {
  if (!log::enabled(log::Level::Info)) return;
  constexpr const char* kTarget = "color.debug";
  auto rule = [](const char* corner) {
    std::string out = corner;
    for (int i = 0; i < 50; ++i) out += "\u2550";
    return out;
  };
  auto f = [](float v) { return fmt::plain_f32(v); };
  // A code outside the name tables prints "unknown" rather than indexing past them.
  const int32_t albedo = saturating_cast<int32_t>(u.params1[2]);
  const int32_t blend = saturating_cast<int32_t>(u.params1[0]);
  const char* albedo_names[] = {"material", "colormap", "mix"};
  const char* blend_names[] = {"Replace", "Alpha", "Multiply", "Additive"};
  log::info(kTarget, rule("\u2554"));
  log::info(kTarget, "\u2551 Color Configuration Debug");
  log::info(kTarget, rule("\u2560"));
  // Rebuilds the domain maximum as min + 1/inv. A stored inverse of 0 is floored to 1e-6, so a
  // degenerate domain prints as min + 1e6.
  log::info(kTarget, "\u2551 Domain: [", f(u.params0[0]), ", ", f(u.params0[0] + 1.0f / std::max(u.params0[1], 1e-6f)),
            "]");
  log::info(kTarget, "\u2551 Overlay Strength: ", f(u.params0[2]));
  log::info(kTarget, "\u2551 Colormap Strength: ", f(u.params1[3]));
  log::info(kTarget, "\u2551 Albedo Mode: ", albedo >= 0 && albedo <= 2 ? albedo_names[albedo] : "unknown");
  log::info(kTarget, "\u2551 Blend Mode: ", blend >= 0 && blend <= 3 ? blend_names[blend] : "unknown");
  log::info(kTarget, "\u2551 Debug Mode: ", saturating_cast<int32_t>(u.params1[1]));
  log::info(kTarget, "\u2551 Gamma: ", f(u.params2[0]));
  log::info(kTarget, "\u2551 Roughness Mult: ", f(u.params2[1]));
  log::info(kTarget, "\u2551 Spec AA Enabled: ", f(u.params2[2]));
  if (lut_bound) {
    log::info(kTarget, rule("\u2560"));
    log::info(kTarget, "\u2551 LUT Samples:");
    // These probe lines are fixed text; no LUT texels are actually sampled.
    for (const char* t : {"0.0", "0.5", "1.0"}) log::info(kTarget, "\u2551   t=", t, " probe ready");
    log::info(kTarget, "\u2551 LUT texture bound: yes");
  } else {
    log::info(kTarget, "\u2551 LUT texture bound: no");
  }
  log::info(kTarget, rule("\u255a"));
}

// Rotation is passed as its sine and cosine, so 90 degrees gives sin 1 and cos near 0. Non-finite
// inputs count as 0, and the mip count is at least 1.
IblUniforms ibl_uniforms(float intensity, float rotation_deg, uint32_t specular_mip_count) {
  const float angle = finite_or_zero(rotation_deg) * kDeg;
  return {std::max(finite_or_zero(intensity), 0.0f), std::sin(angle), std::cos(angle),
          static_cast<float>(std::max<uint32_t>(specular_mip_count, 1))};
}

FogUniforms fog_uniforms(const FogSection& fog, float min_height, float height_scale, float camera_height) {
  FogUniforms u;
  u.fog_density = finite_or_zero(fog.density);
  u.fog_height_falloff = finite_or_zero(fog.height_falloff);
  // A base height of 0 or below falls back to the terrain floor, e.g. min_height 100 with
  // height_scale 2 gives 200. A NaN base height fails the comparison and becomes 0.
  u.fog_base_height = fog.base_height <= 0.0f ? min_height * height_scale : finite_or_zero(fog.base_height);
  u.camera_height = camera_height;
  for (size_t i = 0; i < 3; ++i) u.fog_inscatter[i] = finite_or_zero(fog.inscatter[i]);
  u.aerial_perspective = finite_or_zero(fog.aerial_perspective);
  return u;
}

// Slope angles are converted from degrees to radians here; enabled flags become 1 or 0 in the
// slots that frame_switches tests.
MaterialLayerUniforms material_layer_uniforms(const MaterialsSection& m) {
  auto flag = [](bool b) { return b ? 1.0f : 0.0f; };
  // The section's values are stored unchecked: a non-finite one counts as 0.
  auto f = [](float v) { return finite_or_zero(v); };
  auto rad = [](float deg) { return finite_or_zero(deg * kDeg); };
  MaterialLayerUniforms u;
  u.snow_params0 = {f(m.snow_altitude_min), f(m.snow_altitude_blend), rad(m.snow_slope_max), rad(m.snow_slope_blend)};
  u.snow_params1 = {f(m.snow_aspect_influence), f(m.snow_roughness), flag(m.snow_enabled), 0.0f};
  u.snow_color = {f(m.snow_color[0]), f(m.snow_color[1]), f(m.snow_color[2]), 0.0f};
  u.rock_params = {rad(m.rock_slope_min), rad(m.rock_slope_blend), f(m.rock_roughness), flag(m.rock_enabled)};
  u.rock_color = {f(m.rock_color[0]), f(m.rock_color[1]), f(m.rock_color[2]), 0.0f};
  u.wetness_params = {f(m.wetness_strength), f(m.wetness_slope_influence), flag(m.wetness_enabled), 0.0f};
  return u;
}

ShaderSwitches frame_switches(const TerrainShadingUniforms& shading, const OverlayUniforms& overlay,
                              const MaterialLayerUniforms& layers, bool shadows, uint32_t technique) {
  ShaderSwitches s;
  // Rounds half up to match the shader's round_u, so a stored 32.6 selects mode 33.
  s.debug_mode = saturating_cast<int32_t>(overlay.params1[1] + 0.5f);  // the shader's round_u
  s.shadows = shadows;
  // Without shadows the technique's code is compiled out anyway.
  if (shadows) s.shadow_technique = static_cast<int32_t>(std::min<uint32_t>(technique, 255));
  // Any one enabled surface layer (wetness, rock or snow) turns on the layer code path.
  s.surface_layers = layers.wetness_params[2] >= 0.5f || layers.rock_params[3] >= 0.5f ||
                     layers.snow_params1[2] >= 0.5f;
  s.micro_detail = overlay.params4[0] > 0.5f;
  // clamp(strength, 0, 1) <= 0 skips the curve; a NaN strength keeps the run-time test.
  s.height_curve = !(shading.height_curve[1] <= 0.0f);
  // The base normal is (0, 0, 1): each side projection weighs
  // 1e-4^(1.5 k) / (2 x 1e-4^(1.5 k) + 1.0001^(1.5 k)) with k = max(sharpness, 1),
  // below 1e-9 from k = 1.5, far under the rounding of the z projection's colour.
  s.triplanar_sides = !(shading.triplanar_params[1] >= 1.5f);
  return s;
}

// Default water reflection block with an identity reflection matrix and a Y-up plane through the
// origin.
WaterReflectionUniforms initial_water_reflection_uniforms() {
  WaterReflectionUniforms u;
  u.reflection_view_proj = mat4_identity();
  u.water_plane = {0.0f, 1.0f, 0.0f, 0.0f};
  u.reflection_params = {0.8f, 5.0f, 0.02f, 0.3f};
  u.camera_world_pos = {0.0f, 0.0f, 0.0f, 1.0f};
  u.enable_flags = {0.0f, 0.0f, 0.5f, 0.0f};
  return u;
}

// Default material layers with angles already in radians, as material_layer_uniforms produces.
// Every enabled flag is 0, so frame_switches reports no surface layers until real settings arrive.
MaterialLayerUniforms initial_material_layer_uniforms() {
  MaterialLayerUniforms u;
  u.snow_params0 = {2000.0f, 500.0f, 0.785f, 0.262f};
  u.snow_params1 = {0.3f, 0.4f, 0.0f, 0.0f};
  u.snow_color = {0.95f, 0.95f, 0.98f, 0.0f};
  u.rock_params = {0.785f, 0.175f, 0.8f, 0.0f};
  u.rock_color = {0.35f, 0.32f, 0.28f, 0.0f};
  u.wetness_params = {0.3f, 0.5f, 0.0f, 0.0f};
  return u;
}

}  // namespace mervane::terrain
