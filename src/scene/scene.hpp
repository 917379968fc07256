#pragma once
// The offscreen scene: render targets, camera, a colour-mapped height-field
// terrain drawn with the raster terrain pipeline, the ambient-occlusion
// targets, and one on/off flag per feature. Feature renderers plug in at the
// frame recorder's steps; a step whose feature is absent records nothing.
//
//   auto s = scene::create_scene({.width = 800, .height = 600});
//   if (!s) raise(s.error());
//   scene::update_scene_camera(**s, eye, target, up, 45, 0.1f, 100);
//   auto rgba = scene::render_frame(**s, scene::Recorder::Rgba);
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "colormap/lut_texture.hpp"
#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "scene/postfx_cpu.hpp"
#include "scene/text_mesh_instance.hpp"
#include "scene/text_overlay_renderer.hpp"
#include "terrain/raster_pipeline.hpp"
#include "util/error.hpp"

namespace mervane::ibl {
struct IblRenderer;
}

namespace mervane::scene {

inline constexpr uint32_t kMaxGrid = 4096;
inline constexpr WGPUTextureFormat kColorFormat = WGPUTextureFormat_RGBA8Unorm;
inline constexpr WGPUTextureFormat kNormalFormat = WGPUTextureFormat_RGBA16Float;
inline constexpr WGPUTextureFormat kDepthFormat = WGPUTextureFormat_Depth32Float;

// What every pipeline drawn in the main pass is built for: colour targets
// [rgba8unorm, rgba16float], the sample count, and depth32float only while
// multisampled.
struct MainPassVariant {
  uint32_t sample_count = 1;
  std::optional<WGPUTextureFormat> depth_format;
  bool operator==(const MainPassVariant&) const = default;
};
MainPassVariant main_pass_variant(uint32_t sample_count);

// The terrain pipeline of a main-pass variant.
gpu::Expected<terrain::TerrainPipeline> build_terrain_pipeline(gpu::PipelineCache& cache, WGPUAdapter adapter,
                                                               const MainPassVariant& variant, bool float32_filterable);

struct Targets {
  gpu::Texture color_texture;
  gpu::TextureView color_view;
  gpu::Texture normal_texture;
  gpu::TextureView normal_view;
  gpu::Texture msaa_color_texture;  // these three only while sample_count >= 2
  gpu::TextureView msaa_color_view;
  gpu::Texture msaa_normal_texture;
  gpu::TextureView msaa_normal_view;
  gpu::Texture depth_texture;
  gpu::TextureView depth_view;
};

// The two full-size r32float ambient-occlusion targets (raw and blurred).
struct SsaoTargets {
  uint32_t ao_width = 0, ao_height = 0;
  gpu::Texture ao_texture;
  gpu::TextureView ao_view;
  gpu::Texture blur_texture;
  gpu::TextureView blur_view;
};

// The targets of a sample count (the MSAA three only with 2 or more) and the
// ambient-occlusion targets, both `width` x `height`.
struct Scene;
gpu::Expected<Targets> make_targets(const Scene& s, uint32_t sample_count);
gpu::Expected<SsaoTargets> make_ssao_targets(const Scene& s);

struct Flags {
  bool ssao_enabled = false;
  bool ssgi_enabled = false;
  bool ssr_enabled = false;
  bool bloom_enabled = false;
  bool terrain_enabled = true;
  bool reflections_enabled = false;
  bool dof_enabled = false;
  bool cloud_shadows_enabled = false;
  bool clouds_enabled = false;
  bool ground_plane_enabled = false;
  bool water_surface_enabled = false;
  bool soft_light_radius_enabled = false;
  bool point_spot_lights_enabled = false;
  bool ltc_area_lights_enabled = false;
  bool ibl_enabled = false;
  bool dual_source_oit_enabled = false;
  bool overlay_enabled = false;
  bool text_overlay_enabled = false;
  bool text3d_enabled = false;
};

// Feature renderers, each defined by its own feature; a slot stays empty
// until that feature's enable call (or, for the first five, construction)
// fills it, and a frame step whose slot is empty records nothing.
struct SceneSsao;
struct PlanarReflectionRenderer;
struct OverlayRenderer;
struct TextOverlayRenderer;
struct TextMeshRenderer;
struct GroundPlaneRenderer;
struct CloudRenderer;
struct DofRenderer;
struct SoftLightRadiusRenderer;
struct DualSourceOITRenderer;
struct WaterSurfaceRenderer;
struct CloudShadowRenderer;
struct PointSpotLightRenderer;
struct LtcRectAreaLightRenderer;

struct Slots {
  std::shared_ptr<SceneSsao> ssao;
  std::shared_ptr<PlanarReflectionRenderer> reflections;
  std::shared_ptr<OverlayRenderer> overlay;
  std::shared_ptr<TextOverlayRenderer> text_overlay;
  std::shared_ptr<TextMeshRenderer> text3d;
  std::shared_ptr<GroundPlaneRenderer> ground_plane;
  std::shared_ptr<CloudRenderer> clouds;
  std::shared_ptr<DofRenderer> dof;
  std::shared_ptr<ibl::IblRenderer> ibl;
  std::shared_ptr<SoftLightRadiusRenderer> soft_light_radius;
  std::shared_ptr<DualSourceOITRenderer> dual_source_oit;
  std::shared_ptr<WaterSurfaceRenderer> water_surface;
  std::shared_ptr<CloudShadowRenderer> cloud_shadows;
  std::shared_ptr<PointSpotLightRenderer> point_spot_lights;
  std::shared_ptr<LtcRectAreaLightRenderer> ltc_area_lights;
};

// The depth-of-field camera record, kept apart from the renderer.
struct DofParams {
  float aperture = 0.1f;
  float focus_distance = 10.0f;
  float focal_length = 50.0f;
  float auto_focus_speed = 2.0f;
  bool auto_focus = false;
};

struct Scene {
  gpu::Device device;
  gpu::Queue queue;
  gpu::Adapter adapter;
  gpu::PipelineCache* cache = nullptr;  // of `device`, lives with the process-wide context

  uint32_t width = 0, height = 0, grid = 0, index_count = 0, sample_count = 1;
  bool float32_filterable = false;
  Targets targets;
  SsaoTargets ssao_targets;

  Mat4 view{}, proj{};
  std::array<float, 3> sun_direction{0.4472136f, 0.7155418f, 0.5366563f};
  float exposure = 1.0f, spacing = 1.0f, height_min = -0.5f, height_max = 0.5f, height_exaggeration = 1.0f;
  uint32_t palette_index = 0;
  float lod_morph = 1.0f, coarse_factor = 1.0f, skirt_depth = 0.0f;
  uint32_t skirt_mask = 15;
  terrain::Globals uniforms{};
  gpu::Buffer uniform_buffer;  // "scene-ubo"
  // "scene-height-range", group 0 binding 1: the lowest and the highest texel
  // (the placeholder's until an upload, then height_min and height_max).
  gpu::Buffer height_range_buffer;

  terrain::TerrainPipeline terrain_pipeline;
  gpu::Buffer vertex_buffer, index_buffer;
  gpu::BindGroup globals_bind_group;
  gpu::TextureView height_view;
  gpu::Sampler height_sampler;
  gpu::BindGroup height_bind_group;
  colormap::ColormapLut colormap_lut;
  gpu::BindGroup lut_bind_group;
  gpu::Buffer tile_uniform_buffer, tile_slot_buffer, mosaic_params_buffer;
  gpu::BindGroup tile_bind_group;
  gpu::BindGroup cloud_shadow_bind_group;  // the fallback group 4
  gpu::BindGroup cloud_shadow_terrain_bind_group;  // group 4 over the cloud-shadow texture, once generated
  // Group 5 while no reflection renderer binds its own: reflections off
  // (zero uniforms) over 1 x 1 colour and depth textures never written.
  gpu::BindGroup reflection_fallback_bind_group;

  Slots slots;
  Flags flags;

  float native_text_alpha = 1.0f;                         // clamped to 0..1 where used
  std::vector<TextOverlayInstance> native_text_instances;  // drawn in list order
  std::vector<TextMeshInstance> text3d_meshes;  // drawn in list order; outlives renderer rebuilds
  uint64_t memory_peak_bytes = 0;               // the largest scene_memory_bytes seen (note_memory_peak)
  lighting::SSGISettings ssgi_settings;
  lighting::SSRSettings ssr_settings;
  BloomSettings bloom_settings;
  DofParams dof_params;
};

// The CPU post effects of the Scene's flags and settings.
CpuPostEffects cpu_post_effects(const Scene& s);

struct SceneConfig {
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<uint32_t> grid;            // none: 128
  std::optional<std::string> colormap;     // none: "viridis"
};

// Failures that name an argument (sizes) come back as Kind::Value with the
// argument's name in the text; the rest as runtime errors.
struct SceneError {
  enum class Kind { Value, Runtime } kind;
  std::string message;
};

template <class T>
using SceneResult = Result<T, SceneError>;

// Globals, height and lut groups on the current terrain pipeline's layouts.
gpu::Status make_terrain_groups(Scene& s);

// Checks width, height (1 to the device's maxTextureDimension2D) and grid (at
// most kMaxGrid) before creating anything.
SceneResult<std::unique_ptr<Scene>> create_scene(const SceneConfig& config);

// The terrain mesh: grid^2 vertices over [-1.5, 1.5]^2, two triangles a cell.
struct TerrainMesh {
  std::vector<terrain::TerrainVertex> vertices;
  std::vector<uint32_t> indices;
};
TerrainMesh build_terrain_mesh(uint32_t grid);

// The Globals block of the Scene's camera and terrain fields. `clamp`: the
// camera step's form (coarse factor at least 1, skirt depth at least 0, NaN
// to those bounds).
terrain::Globals build_globals(const Scene& s, bool clamp);

// Right-handed look-at and the 0..1-depth perspective the Scene uses.
Mat4 scene_view_matrix(const std::array<float, 3>& eye, const std::array<float, 3>& target,
                       const std::array<float, 3>& up);
Mat4 scene_projection(float fovy_deg, float aspect, float znear, float zfar);

// Validates, then stores view and proj and uploads the Globals block. On an
// error nothing changes.
std::optional<std::string> update_scene_camera(Scene& s, const std::array<float, 3>& eye,
                                               const std::array<float, 3>& target, const std::array<float, 3>& up,
                                               float fovy_deg, float znear, float zfar);

// Rows of `width` floats padded to 256 bytes: the upload of an r32float texture.
uint32_t height_bytes_per_row(uint32_t width);
std::vector<uint8_t> pad_height_rows(std::span<const float> values, uint32_t width, uint32_t height);

// A zero side or one beyond the device limit is Kind::Value naming
// "height_r32f", before anything is read or created.
SceneResult<void> set_height_from_r32f(Scene& s, std::span<const float> values, uint32_t rows, uint32_t columns);

// The sample counts the device renders the main pass with: every target
// format and the depth format accept them.
std::vector<uint32_t> supported_sample_counts(const Scene& s);
Result<uint32_t, std::string> set_msaa_samples(Scene& s, uint32_t samples);

enum class Recorder { Png, Rgba };
// Records, submits and reads back one frame: tight RGBA8 rows, top to bottom.
// GPU errors of the frame are the error ("Scene rendering failed: <message>").
Result<std::vector<uint8_t>, std::string> render_frame(Scene& s, Recorder recorder);

// Tight RGBA8 bytes of "scene-color".
Result<std::vector<uint8_t>, std::string> read_back_scene(Scene& s, const char* staging_label,
                                                          const char* encoder_label);

// Writes a ".png" path (any case) atomically; another extension is refused
// before anything is rendered or written.
std::optional<std::string> check_png_path(const std::string& path);

struct SceneStats {
  double gpu_memory_mb = 0;
  double gpu_memory_peak_mb = 0;
  std::vector<const char*> passes_enabled;
};
// The estimate of the Scene's targets, terrain mesh and 3-D text meshes.
uint64_t scene_memory_bytes(const Scene& s);
// Raises memory_peak_bytes to the current estimate; called wherever the
// estimate can grow.
void note_memory_peak(Scene& s);
SceneStats scene_stats(const Scene& s);

}  // namespace mervane::scene
