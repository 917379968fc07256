/*
 * Plain value records hold a terrain configuration once it has been read: TerrainRenderParams
 * carries the top-level values and one member record per section, and the section readers fill
 * each record field by field. Records own everything they hold except the height-curve table,
 * which sits behind a shared pointer to const so copies share it. Text choices are kept in two
 * ways: some sections keep the text as given, while others store a small numeric code that their
 * reader derives from the text. Each section defines defaulted equality, which compares its
 * members one by one in declaration order.
 */
#pragma once
// The native copy of a terrain configuration: top-level values and one plain
// record per section. Member initialisers are the defaults of the lenient
// readers, so a missing section gives a default-constructed record.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mervane::terrain {

// The underlying values are fixed explicitly, so reordering the enumerators does not change the
// stored codes; read_filter_mode maps both the capitalised and the lower-case spellings onto
// these.
enum class FilterMode : uint8_t { Linear = 0, Nearest = 1 };
// read_address_mode accepts four spellings for ClampToEdge, such as "clamp" and "clamp_to_edge";
// the codes are fixed as for FilterMode.
enum class AddressMode : uint8_t { Repeat = 0, ClampToEdge = 1, MirrorRepeat = 2 };

struct LightSection {
  std::array<float, 3> direction{};  // unit vector toward the light, z up
  float intensity = 0.0f;            // never negative
  std::array<float, 3> color{};

  // Defaulted equality compares floats with ==, so a NaN field makes a record unequal even to
  // itself, and 0.0f equals -0.0f.
  bool operator==(const LightSection&) const = default;
};

struct TriplanarSection {
  float scale = 0.0f;
  float blend_sharpness = 0.0f;
  float normal_strength = 0.0f;

  bool operator==(const TriplanarSection&) const = default;
};

struct PomSection {
  bool enabled = false;
  float scale = 0.0f;
  uint32_t min_steps = 0;
  uint32_t max_steps = 0;
  uint32_t refine_steps = 0;
  bool shadow = false;
  bool occlusion = false;

  bool operator==(const PomSection&) const = default;
};

// level is the only signed integer among the section records, so a negative level can be held.
struct LodSection {
  int32_t level = 0;
  float bias = 0.0f;
  float lod0_bias = 0.0f;

  bool operator==(const LodSection&) const = default;
};

// Each range is a pair of floats, both zero by default, so a default record holds five [0, 0]
// ranges.
struct ClampSection {
  std::array<float, 2> height_range{};
  std::array<float, 2> slope_range{};
  std::array<float, 2> ambient_range{};
  std::array<float, 2> shadow_range{};
  std::array<float, 2> occlusion_range{};

  bool operator==(const ClampSection&) const = default;
};

struct SamplingSection {
  // The defaults give linear filtering, repeat addressing on all three axes and an anisotropy of
  // 1.
  FilterMode mag_filter = FilterMode::Linear;
  FilterMode min_filter = FilterMode::Linear;
  FilterMode mip_filter = FilterMode::Linear;
  uint32_t anisotropy = 1;  // 1 to 16
  AddressMode address_u = AddressMode::Repeat;
  AddressMode address_v = AddressMode::Repeat;
  AddressMode address_w = AddressMode::Repeat;

  bool operator==(const SamplingSection&) const = default;
};

// Required section; these defaults replace values that are present but unusable.
struct ShadowsSection {
  // Shadows default to on, at resolution 2048 with a single cascade.
  bool enabled = true;
  std::string technique = "PCSS";  // as given; interpreted by the shadow passes
  uint32_t resolution = 2048;
  uint32_t cascades = 1;
  float max_distance = 3000.0f;
  float softness = 0.01f;
  float intensity = 1.0f;
  float pcss_light_radius = 0.0f;
  float slope_scale_bias = 0.001f;
  float depth_bias = 0.0005f;
  float normal_bias = 0.0002f;

  bool operator==(const ShadowsSection&) const = default;
};

struct FogSection {
  float density = 0.0f;  // 0 switches the fog off
  float height_falloff = 0.0f;
  float base_height = 0.0f;
  // inscatter is the only fog field with a non-zero default, white (1, 1, 1), which is kept when
  // the attribute is missing or unusable.
  std::array<float, 3> inscatter{1.0f, 1.0f, 1.0f};
  float aerial_perspective = 0.0f;

  bool operator==(const FogSection&) const = default;
};

// mode is the code that read_volumetrics_section derives from text: "height" gives 1,
// "exponential" gives 2, and anything else gives 0.
struct VolumetricsSection {
  bool enabled = false;
  uint8_t mode = 0;  // 0 uniform, 1 height, 2 exponential
  float density = 0.01f;
  float height_falloff = 0.1f;
  float base_height = 0.0f;
  float scattering = 0.5f;
  float absorption = 0.1f;
  float phase_g = 0.0f;
  bool light_shafts = false;
  float shaft_intensity = 1.0f;
  uint32_t shaft_samples = 32;
  bool use_shadows = true;
  bool half_res = false;

  bool operator==(const VolumetricsSection&) const = default;
};

struct SkySection {
  bool enabled = false;
  float turbidity = 2.0f;
  float ground_albedo = 0.3f;
  float sun_intensity = 1.0f;
  float sun_size = 1.0f;
  bool aerial_perspective = true;
  float aerial_density = 1.0f;
  float sky_exposure = 1.0f;

  bool operator==(const SkySection&) const = default;
};

struct ReflectionSection {
  bool enabled = false;
  float intensity = 0.8f;
  float fresnel_power = 5.0f;
  float wave_strength = 0.02f;
  float shore_atten_width = 0.3f;
  float water_plane_height = 0.0f;

  bool operator==(const ReflectionSection&) const = default;
};

struct DetailSection {
  bool enabled = false;
  float detail_scale = 2.0f;
  float normal_strength = 0.3f;
  float albedo_noise = 0.1f;
  float fade_start = 50.0f;
  float fade_end = 200.0f;

  bool operator==(const DetailSection&) const = default;
};

// Upper bounds of the counts that drive the height-field passes' per-texel
// loops (directions or samples, and steps); a larger value is stored as the
// bound.
inline constexpr uint32_t kMaxHeightPassRays = 256;
// Both bounds are applied with std::min after the counts are read, so directions 1000 becomes 256
// and steps 5000 becomes 1024, while 0 passes through unchanged.
inline constexpr uint32_t kMaxHeightPassSteps = 1024;

struct HeightAoSection {
  bool enabled = false;
  float resolution_scale = 0.5f;
  // The defaults 6 and 16 sit under the bounds, so the clamp never changes them.
  uint32_t directions = 6;
  uint32_t steps = 16;
  float max_distance = 200.0f;
  float strength = 1.0f;
  bool blur = false;

  bool operator==(const HeightAoSection&) const = default;
};

// mode stays text, unlike the numeric codes of volumetrics, dof and denoise.
struct SunVisibilitySection {
  bool enabled = false;
  std::string mode = "hard";  // as given
  float resolution_scale = 0.5f;
  uint32_t samples = 4;
  uint32_t steps = 24;
  float max_distance = 400.0f;
  float softness = 1.0f;
  float bias = 0.01f;

  bool operator==(const SunVisibilitySection&) const = default;
};

struct BloomSection {
  bool enabled = false;
  float threshold = 1.5f;
  float softness = 0.5f;
  float intensity = 0.3f;
  float radius = 1.0f;

  bool operator==(const BloomSection&) const = default;
};

// Slope fields are degrees, as given.
struct MaterialsSection {
  bool snow_enabled = false;
  float snow_altitude_min = 2000.0f;
  float snow_altitude_blend = 500.0f;
  float snow_slope_max = 45.0f;
  float snow_slope_blend = 15.0f;
  float snow_aspect_influence = 0.3f;
  // Colours are RGB in three floats; a shorter sequence replaces only its leading components, e.g.
  // (1.0, 1.0) gives (1.0, 1.0, 0.98).
  std::array<float, 3> snow_color{0.95f, 0.95f, 0.98f};
  float snow_roughness = 0.4f;
  bool rock_enabled = false;
  float rock_slope_min = 45.0f;
  float rock_slope_blend = 10.0f;
  std::array<float, 3> rock_color{0.35f, 0.32f, 0.28f};
  float rock_roughness = 0.8f;
  bool wetness_enabled = false;
  float wetness_strength = 0.3f;
  float wetness_slope_influence = 0.5f;

  bool operator==(const MaterialsSection&) const = default;
};

struct VectorOverlaySection {
  bool depth_test = false;
  float depth_bias = 0.001f;
  float depth_bias_slope = 1.0f;
  bool halo_enabled = false;
  float halo_width = 2.0f;
  // Colours are RGBA; a three-item sequence such as (1, 1, 1) sets only RGB and keeps the default
  // alpha, giving (1, 1, 1, 0.5).
  std::array<float, 4> halo_color{0.0f, 0.0f, 0.0f, 0.5f};
  float halo_blur = 1.0f;
  bool contour_enabled = false;
  float contour_width = 1.0f;
  std::array<float, 4> contour_color{0.0f, 0.0f, 0.0f, 0.8f};

  bool operator==(const VectorOverlaySection&) const = default;
};

// Operator codes: 0 reinhard, 1 reinhard_extended, 2 aces, 3 uncharted2, 4 exposure.
struct TonemapSection {
  // The default 2 is aces, which read_tonemap_section also picks for any text it does not
  // recognise.
  uint32_t operator_code = 2;
  float white_point = 4.0f;
  bool lut_enabled = false;
  // Absent by default; an unusable lut_path value also leaves it empty, so code that uses it must
  // check has_value.
  std::optional<std::string> lut_path;
  float lut_strength = 1.0f;
  bool white_balance_enabled = false;
  float temperature = 6500.0f;
  float tint = 0.0f;

  bool operator==(const TonemapSection&) const = default;
};

struct AovSection {
  bool enabled = false;
  std::string format = "png";
  bool albedo = true;
  bool normal = true;
  bool depth = true;
  std::optional<std::string> output_dir;

  bool operator==(const AovSection&) const = default;
};

// The reader maps the method and quality texts to these codes and converts tilt_pitch and tilt_yaw
// from degrees to radians.
struct DofSection {
  bool enabled = false;
  uint8_t method = 0;   // 0 gather, 1 separable
  uint8_t quality = 1;  // 0 low, 1 medium, 2 high, 3 ultra
  float f_stop = 5.6f;
  float focus_distance = 100.0f;
  float focal_length = 50.0f;
  float tilt_pitch = 0.0f;  // radians
  float tilt_yaw = 0.0f;    // radians
  bool show_coc = false;
  uint32_t debug_mode = 0;

  bool operator==(const DofSection&) const = default;
};

struct MotionBlurSection {
  bool enabled = false;
  uint32_t samples = 8;
  float shutter_open = 0.0f;
  float shutter_close = 0.5f;
  float cam_phi_delta = 0.0f;
  float cam_theta_delta = 0.0f;
  float cam_radius_delta = 0.0f;
  // nullopt when seed is missing or is not an integer that the index conversion accepts within 64
  // bits.
  std::optional<uint64_t> seed;

  bool operator==(const MotionBlurSection&) const = default;
};

struct LensEffectsSection {
  bool enabled = false;
  float distortion = 0.0f;
  float chromatic_aberration = 0.0f;
  float vignette_strength = 0.0f;
  float vignette_radius = 0.7f;
  float vignette_softness = 0.3f;

  bool operator==(const LensEffectsSection&) const = default;
};

// method is derived from text: "bilateral" gives 1, "none" gives 2, and anything else gives 0.
struct DenoiseSection {
  bool enabled = false;
  uint8_t method = 0;  // 0 atrous, 1 bilateral, 2 none
  uint32_t iterations = 3;
  float sigma_color = 0.1f;
  float sigma_normal = 0.1f;
  float sigma_depth = 0.1f;
  float edge_stopping = 1.0f;

  bool operator==(const DenoiseSection&) const = default;
};

// 256 height-curve values in [0, 1], shared with whatever reads them.
using HeightCurveLut = std::array<float, 256>;

// Required keys have no default; optional ones start at theirs.
struct TerrainRenderParams {
  std::array<uint32_t, 2> size_px{};  // width, height
  float render_scale = 0.0f;
  float terrain_span = 0.0f;
  uint32_t msaa_samples = 0;  // 1, 2, 4 or 8
  float z_scale = 0.0f;
  std::array<float, 3> cam_target{};
  float cam_radius = 0.0f;
  float cam_phi_deg = 0.0f;
  float cam_theta_deg = 0.0f;
  float cam_gamma_deg = 0.0f;  // stored, not applied to the view
  float fov_y_deg = 0.0f;      // strictly between 0 and 180
  std::array<float, 2> clip{};  // 0 < near < far
  float exposure = 0.0f;
  float gamma = 0.0f;
  std::string albedo_mode;  // "colormap", "mix" or "material"
  float colormap_strength = 0.0f;
  float ao_weight = 0.0f;
  std::string height_curve_mode;  // "linear", "pow", "smoothstep" or "lut"
  float height_curve_strength = 0.0f;
  float height_curve_power = 0.0f;
  float lambert_contrast = 0.0f;
  bool colormap_srgb = false;
  bool output_srgb_eotf = false;
  std::string camera_mode = "screen";  // any text
  uint32_t debug_mode = 0;
  uint32_t aa_samples = 1;  // at least 1
  std::optional<uint64_t> aa_seed;
  // Shared as const, so copies of the params point at one 256-entry table and none of them can
  // modify it through this pointer; null by default.
  std::shared_ptr<const HeightCurveLut> height_curve_lut;  // only for mode "lut"

  // Each section record is default-constructed, so a params object built without reading holds
  // every section's defaults.
  LightSection light;
  TriplanarSection triplanar;
  PomSection pom;
  LodSection lod;
  ClampSection clamp;
  SamplingSection sampling;
  ShadowsSection shadows;
  FogSection fog;
  ReflectionSection reflection;
  DetailSection detail;
  HeightAoSection height_ao;
  SunVisibilitySection sun_visibility;
  BloomSection bloom;
  MaterialsSection materials;
  VectorOverlaySection vector_overlay;
  TonemapSection tonemap;
  AovSection aov;
  DofSection dof;
  MotionBlurSection motion_blur;
  LensEffectsSection lens_effects;
  DenoiseSection denoise;
  VolumetricsSection volumetrics;
  SkySection sky;
};

}  // namespace mervane::terrain
