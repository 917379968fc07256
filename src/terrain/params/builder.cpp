/*
 * Reads TerrainRenderParams from a config source in a fixed order. Size comes first, then the
 * scalar render keys, camera, shading, the lenient optional keys, the height-curve table, the
 * required sections and finally the optional sections. Each required step returns on its first
 * problem. That is either a value error with a message, or a source error when the underlying
 * access itself raised, and the source error is left pending. Optional keys and sections never
 * fail; on bad input they keep their defaults. A few values are clamped only after all reading is
 * done.
 */
#include "terrain/params/builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "terrain/params/sections.hpp"

namespace mervane::terrain {
namespace {

using Read = AttrSource::Read;

// The allowed height_curve_mode names, in the order the error message lists them.
constexpr const char* kHeightCurveModes[] = {"linear", "pow", "smoothstep", "lut"};

ParamError value_error(std::string m) { return ParamError::value(std::move(m)); }

// Drops a conversion error and gives `message` in its place; an access error passes on.
ParamError replaced(AttrSource& s, Read r, std::string message) {
  // Any failed read other than Raised is treated as a conversion failure.
  if (r == Read::Raised) return ParamError::source();
  s.discard_error();
  return value_error(std::move(message));
}

// The values are read as int64 so negatives and values beyond 32 bits get their own messages
// before narrowing. (-1, 10) gives the non-negative message, and (5000000000, 1) gives the at-most
// message.
ParamStatus read_size(AttrSource& s, TerrainRenderParams& p) {
  std::array<int64_t, 2> size{};
  std::string shown;
  if (const Read r = s.integer_pair("size_px", size, shown); r != Read::Ok)
    return replaced(s, r, "size_px must be a tuple of two integers, got " + shown);
  if (size[0] < 0 || size[1] < 0) return value_error("size_px components must be non-negative");
  constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
  if (size[0] > kMax || size[1] > kMax) return value_error("size_px components must be at most 4294967295");
  p.size_px = {static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1])};
  return {};
}

// The target is checked first. Radius, phi and theta are all read before radius is checked, so a
// bad theta is reported ahead of a non-positive radius. Gamma only has to be a number.
ParamStatus read_camera(AttrSource& s, TerrainRenderParams& p) {
  std::vector<float> target;
  std::string shown;
  if (const Read r = s.numbers("cam_target", target, &shown); r != Read::Ok)
    return replaced(s, r, "cam_target must be a list of three floats, got " + shown);
  // A non-numeric entry fails at the read with the "got …" message; a numeric list of the wrong
  // length fails here.
  if (target.size() != 3) return value_error("cam_target must contain exactly three floats");
  if (!std::all_of(target.begin(), target.end(), [](float v) { return std::isfinite(v); }))
    return value_error("cam_target entries must be finite floats");
  p.cam_target = {target[0], target[1], target[2]};

  MERVANE_TRY_PARAM(radius, read_finite_f32(s, "cam_radius", "cam_radius"));
  MERVANE_TRY_PARAM(phi, read_finite_f32(s, "cam_phi_deg", "cam_phi_deg"));
  MERVANE_TRY_PARAM(theta, read_finite_f32(s, "cam_theta_deg", "cam_theta_deg"));
  if (!(radius > 0.0f)) return value_error("cam_radius must be positive");
  p.cam_radius = radius;
  p.cam_phi_deg = phi;
  p.cam_theta_deg = theta;

  double gamma_deg = 0.0;
  if (const Read r = s.number("cam_gamma_deg", gamma_deg); r != Read::Ok)
    return replaced(s, r, "cam_gamma_deg must be a float value");
  p.cam_gamma_deg = narrow_f32(gamma_deg);

  // 0 and 180 degrees give a singular projection.
  MERVANE_TRY_PARAM(fov, read_finite_f32(s, "fov_y_deg", "fov_y_deg"));
  // Both ends are excluded: 0 and 180 fail, 179.9 passes.
  if (!(fov > 0.0f && fov < 180.0f)) return value_error("fov_y_deg must be within [0, 180]");
  p.fov_y_deg = fov;

  MERVANE_TRY_PARAM(clip, read_f32_pair(s, "clip", "clip"));
  // Near must be positive and strictly below far, so (0.1, 0.1) fails.
  if (!(clip[0] > 0.0f && clip[0] < clip[1]))
    return value_error("clip tuple must satisfy near > 0 and near < far");
  p.clip = clip;
  return {};
}

// Exposure may be any finite value, including a negative one; only gamma is range-checked.
ParamStatus read_shading(AttrSource& s, TerrainRenderParams& p) {
  MERVANE_TRY_PARAM(exposure, read_finite_f32(s, "exposure", "exposure"));
  MERVANE_TRY_PARAM(gamma, read_finite_f32(s, "gamma", "gamma"));
  if (!(gamma > 0.0f)) return value_error("gamma must be positive");
  p.exposure = exposure;
  p.gamma = gamma;

  if (const Read r = s.text("albedo_mode", p.albedo_mode); r != Read::Ok)
    return replaced(s, r, "albedo_mode must be a string");
  // colormap_strength is read before the mode is validated, so an unreadable strength is reported
  // ahead of an unsupported mode. A bad mode still sits in `p`, but `p` is thrown away whenever an
  // error is returned.
  MERVANE_TRY_PARAM(strength, read_finite_f32(s, "colormap_strength", "colormap_strength"));
  const std::string& mode = p.albedo_mode;
  if (mode != "colormap" && mode != "mix" && mode != "material")
    return value_error("albedo_mode '" + mode + "' is not supported");
  if (!(strength >= 0.0f && strength <= 1.0f)) return value_error("colormap_strength must be between 0 and 1");
  p.colormap_strength = strength;

  // Failure leaves the default; the value is clamped to [0, 1] only at the end of
  // read_terrain_render_params.
  read_optional(s, "ao_weight", p.ao_weight);

  if (const Read r = s.text("height_curve_mode", p.height_curve_mode); r != Read::Ok)
    return replaced(s, r, "height_curve_mode must be a string");
  // Matching is exact and case-sensitive, so "Linear" fails.
  if (std::find(std::begin(kHeightCurveModes), std::end(kHeightCurveModes), p.height_curve_mode) ==
      std::end(kHeightCurveModes)) {
    std::string names;
    // Builds a quoted list for the message, e.g. "linear", "pow", "smoothstep", "lut".
    for (const char* name : kHeightCurveModes) names += (names.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    return value_error("height_curve_mode must be one of [" + names + "], got " + p.height_curve_mode);
  }
  MERVANE_TRY_PARAM(curve_strength, read_finite_f32(s, "height_curve_strength", "height_curve_strength"));
  MERVANE_TRY_PARAM(curve_power, read_finite_f32(s, "height_curve_power", "height_curve_power"));
  if (!(curve_power > 0.0f)) return value_error("height_curve_power must be greater than zero");
  p.height_curve_strength = curve_strength;
  p.height_curve_power = curve_power;
  return {};
}

// A missing or wrongly typed key leaves its default. aa_samples is forced to at least 1, so 0
// becomes 1.
void read_optional_keys(AttrSource& s, TerrainRenderParams& p) {
  read_optional(s, "lambert_contrast", p.lambert_contrast);
  read_optional(s, "colormap_srgb", p.colormap_srgb);
  read_optional(s, "output_srgb_eotf", p.output_srgb_eotf);
  read_optional(s, "camera_mode", p.camera_mode);
  read_optional(s, "debug_mode", p.debug_mode);
  read_optional(s, "aa_samples", p.aa_samples);
  p.aa_samples = std::max(p.aa_samples, 1u);
  read_optional(s, "aa_seed", p.aa_seed);
}

ParamStatus read_height_curve_lut(AttrSource& s, TerrainRenderParams& p) {
  // Outside "lut" mode, any table in the config is ignored and the record keeps its default.
  if (p.height_curve_mode != "lut") return {};
  std::vector<float> values;
  if (const Read r = s.numbers("height_curve_lut", values, nullptr); r != Read::Ok)
    return replaced(s, r, "height_curve_lut must be convertible to a 1D float array");
  auto lut = std::make_shared<HeightCurveLut>();
  // Every length and value check runs before anything is copied, so `p` is untouched when the
  // table is rejected.
  if (values.size() != lut->size())
    return value_error("height_curve_lut must have length 256 when height_curve_mode='lut'");
  for (float v : values)
    if (!(std::isfinite(v) && v >= 0.0f && v <= 1.0f))
      return value_error("height_curve_lut values must be finite floats within [0, 1]");
  std::copy(values.begin(), values.end(), lut->begin());
  p.height_curve_lut = std::move(lut);
  return {};
}

// All eight sections are fetched, in the listed order, before any is parsed. A missing later
// section is therefore reported ahead of a bad value in an earlier one. Parsing then goes light,
// triplanar, pom, lod, clamp, sampling, shadows.
ParamStatus read_required_sections(ConfigSource& config, TerrainRenderParams& p) {
  AttrSource* light = nullptr;
  AttrSource* shadows = nullptr;
  AttrSource* triplanar = nullptr;
  AttrSource* pom = nullptr;
  AttrSource* lod = nullptr;
  AttrSource* sampling = nullptr;
  AttrSource* clamp = nullptr;
  // Fetched in this order; `ibl` is kept but never read.
  const std::pair<const char*, AttrSource**> fetch[] = {
      {"light", &light}, {"ibl", nullptr},        {"shadows", &shadows},   {"triplanar", &triplanar},
      {"pom", &pom},     {"lod", &lod},           {"sampling", &sampling}, {"clamp", &clamp}};
  for (const auto& [name, slot] : fetch) {
    AttrSource* section = config.required_section(name);
    // A null section means the fetch failed, and it is returned as a source error.
    if (!section) return ParamError::source();
    if (slot) *slot = section;
  }
  MERVANE_CHECK_PARAM(store(p.light, read_light_section(*light)));
  MERVANE_CHECK_PARAM(store(p.triplanar, read_triplanar_section(*triplanar)));
  MERVANE_CHECK_PARAM(store(p.pom, read_pom_section(*pom)));
  MERVANE_CHECK_PARAM(store(p.lod, read_lod_section(*lod)));
  MERVANE_CHECK_PARAM(store(p.clamp, read_clamp_section(*clamp)));
  MERVANE_CHECK_PARAM(store(p.sampling, read_sampling_section(*sampling)));
  MERVANE_CHECK_PARAM(store(p.shadows, read_shadows_section(*shadows)));
  return {};
}

// The section readers return records rather than a status, so nothing here can fail the build.
void read_optional_sections(ConfigSource& c, TerrainRenderParams& p) {
  p.fog = read_fog_section(c.optional_section("fog"));
  p.reflection = read_reflection_section(c.optional_section("reflection"));
  p.detail = read_detail_section(c.optional_section("detail"));
  p.height_ao = read_height_ao_section(c.optional_section("height_ao"));
  p.sun_visibility = read_sun_visibility_section(c.optional_section("sun_visibility"));
  p.bloom = read_bloom_section(c.optional_section("bloom"));
  p.materials = read_materials_section(c.optional_section("materials"));
  p.vector_overlay = read_vector_overlay_section(c.optional_section("vector_overlay"));
  p.tonemap = read_tonemap_section(c.optional_section("tonemap"));
  p.aov = read_aov_section(c.optional_section("aov"));
  p.dof = read_dof_section(c.optional_section("dof"));
  p.motion_blur = read_motion_blur_section(c.optional_section("motion_blur"));
  p.lens_effects = read_lens_effects_section(c.optional_section("lens_effects"));
  p.denoise = read_denoise_section(c.optional_section("denoise"));
  p.volumetrics = read_volumetrics_section(c.optional_section("volumetrics"));
  p.sky = read_sky_section(c.optional_section("sky"));
}

}  // namespace

ParamResult<TerrainRenderParams> read_terrain_render_params(ConfigSource& config) {
  AttrSource& s = config.keys();
  TerrainRenderParams p;
  MERVANE_CHECK_PARAM(read_size(s, p));

  MERVANE_TRY_PARAM(render_scale, read_finite_f32(s, "render_scale", "render_scale"));
  MERVANE_TRY_PARAM(terrain_span, read_finite_f32(s, "terrain_span", "terrain_span"));
  uint64_t msaa = 0;
  // msaa is read here but only checked after z_scale is read, so a bad z_scale is reported before
  // an msaa of 3.
  if (const Read r = s.index("msaa_samples", std::numeric_limits<uint32_t>::max(), msaa); r != Read::Ok)
    return replaced(s, r, "msaa_samples must be an integer >= 1");
  MERVANE_TRY_PARAM(z_scale, read_finite_f32(s, "z_scale", "z_scale"));
  // 0, 3 and 16 are all rejected.
  if (msaa != 1 && msaa != 2 && msaa != 4 && msaa != 8)
    return value_error("msaa_samples must be one of 1, 2, 4, or 8");
  if (!(render_scale > 0.0f)) return value_error("render_scale must be positive");
  if (!(terrain_span > 0.0f)) return value_error("terrain_span must be positive");
  if (!(z_scale > 0.0f)) return value_error("z_scale must be positive");
  p.render_scale = render_scale;
  p.terrain_span = terrain_span;
  p.msaa_samples = static_cast<uint32_t>(msaa);
  p.z_scale = z_scale;

  MERVANE_CHECK_PARAM(read_camera(s, p));
  MERVANE_CHECK_PARAM(read_shading(s, p));
  read_optional_keys(s, p);
  MERVANE_CHECK_PARAM(read_height_curve_lut(s, p));
  MERVANE_CHECK_PARAM(read_required_sections(config, p));
  read_optional_sections(config, p);

  // The clamps run last, so out-of-range values were accepted and are pulled in here: ao_weight
  // 1.5 becomes 1.
  p.ao_weight = std::clamp(p.ao_weight, 0.0f, 1.0f);
  p.height_curve_strength = std::clamp(p.height_curve_strength, 0.0f, 1.0f);
  p.lambert_contrast = std::clamp(p.lambert_contrast, 0.0f, 1.0f);
  return p;
}

}  // namespace mervane::terrain
