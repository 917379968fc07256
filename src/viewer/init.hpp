#pragma once
// The interactive viewer's record and its construction: a GPU device of its
// own on the window's surface, the services it hosts, the pass resources of
// the frame, the camera, the frame counters, every user setting and the
// pending requests. One owner, the event handler; everything runs on the
// event-loop thread, so nothing here is locked.
//
//   auto gpu = create_viewer_gpu(config);          // before the window
//   auto viewer = create_viewer(std::move(*gpu), window, config, w, h);
//   FrameStatus s = render_frame(*viewer);         // viewer/main_loop/frame.hpp
//   resize_viewer_targets(*viewer, w, h);          // 0 sides: nothing
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "core/gpu_timing.hpp"
#include "lighting/ibl/renderer.hpp"
#include "core/mat4.hpp"
#include "screen_space/manager/core.hpp"
#include "screen_space/taa/jitter.hpp"
#include "screen_space/taa/taa_renderer.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/resources.hpp"
#include "labels/manager.hpp"
#include "gi_verification/ssr_preset.hpp"
#include "picking/unified.hpp"
#include "terrain/renderer/renderer.hpp"
#include "viewer/camera_controller.hpp"
#include "viewer/config.hpp"
#include "viewer/gi/baseline.hpp"
#include "viewer/gi/gi_pass.hpp"
#include "viewer/main_loop/csm.hpp"
#include "viewer/main_loop/geometry/fog.hpp"
#include "viewer/keys.hpp"
#include "viewer/pointcloud/state.hpp"
#include "viewer/surface.hpp"
#include "viewer/terrain/post/motion_blur.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::scene {
struct TextOverlayRenderer;
}

namespace mervane::viewer {

// The native window a surface is made for (an X11 display and window) and
// the window title.
struct NativeWindow {
  void* display = nullptr;
  uint64_t window = 0;
  std::function<void(const std::string&)> set_title;
};

// A queued verification capture, run after a frame is presented.
enum class P5CaptureKind : uint8_t {
  CornellSplit = 0,
  AoGrid = 1,
  AoSweep = 2,
  SsgiCornell = 3,
  SsgiTemporal = 4,
  SsrGlossy = 5,
  SsrThickness = 6,
  GiStack = 7,
};

struct Viewer {
  // 1. Configuration.
  ViewerConfig config;

  // 2. Window, surface and device.
  NativeWindow window;
  std::unique_ptr<ViewerSurface> surface;
  SurfaceConfig surface_config;
  gpu::Device device;
  gpu::Queue queue;
  gpu::Adapter adapter;
  std::unique_ptr<gpu::PipelineCache> cache;  // of `device`

  // 3. Hosted services.
  std::optional<screen_space::ScreenSpaceEffectsManager> effects;
  std::unique_ptr<taa::TaaRenderer> taa;  // made by the first enabling
  std::unique_ptr<GpuTimingManager> gpu_timing;
  std::shared_ptr<scene::TextOverlayRenderer> text_overlay;  // for the surface format; resolution = surface size
  LabelManager labels;
  UnifiedPicking picking;
  uint32_t selected_feature_id = 0;  // 0: none
  std::optional<ibl::IblRenderer> ibl_renderer;  // of the last environment loaded
  std::optional<std::string> ibl_cache_dir;
  std::optional<std::string> ibl_path;
  std::optional<uint32_t> ibl_base_resolution;
  std::unique_ptr<terrain_scene::ViewerTerrainScene> terrain_viewer;  // from the first LoadTerrain
  std::unique_ptr<terrain::TerrainRenderer> terrain_renderer;  // built for the terrain viewer
  std::optional<GiPass> gi_pass;  // built by the first GI re-execution, rebuilt on resize
  std::unique_ptr<pointcloud::PointCloudState> point_cloud;     // from the first LoadPointCloud
  bool ssr_scene_loaded = false;
  std::optional<p5::SsrScenePreset> ssr_preset;  // read by the first SSR scene build, then kept

  // 4. Pass resources, in the order construction makes them.
  // G-buffer geometry pass (absent without an effects manager).
  gpu::Texture gbuf_depth_texture;
  gpu::TextureView gbuf_depth_view;
  gpu::Buffer gbuf_camera_buffer;
  gpu::BindGroupLayout geom_bind_group_layout;
  gpu::RenderPipeline gbuf_geom_pipeline;
  gpu::BindGroup geom_bind_group_runtime;
  // Composite pass (absent without an effects manager); its uniform buffer
  // is made by the first frame that reaches it.
  gpu::BindGroupLayout comp_bgl;
  gpu::RenderPipeline comp_pipeline;
  gpu::Buffer comp_uniform;
  // The 1x1 zero image the composite reads while fog is off.
  gpu::Texture fog_zero_texture;
  gpu::TextureView fog_zero_view;
  // Volumetric fog: layouts, pipelines, blocks and targets.
  FogResources fog;
  // Lit compute pass; the environment pair is the black placeholder cube
  // until an environment is loaded.
  gpu::BindGroupLayout lit_bgl;
  gpu::ComputePipeline lit_pipeline;
  gpu::Buffer lit_uniform;  // LitParams, written only by upload_lit_params
  gpu::Texture lit_dummy_env;
  gpu::Texture lit_output;
  gpu::TextureView lit_output_view;
  // The lit view shown: the lit colour with the enabled effects' results
  // (all off: the lit output itself), written by the same pass.
  gpu::Texture lit_view_output;
  gpu::TextureView lit_view_output_view;
  gpu::Buffer lit_effects_uniform;      // the effects the lit view applies this frame
  gpu::Buffer lit_effects_off_uniform;  // none: the pass before the effects
  gpu::TextureView lit_env_view;
  gpu::Sampler lit_env_sampler;
  // GI baseline and split: programs and the five half-float GI targets.
  GiBaseline gi_baseline;
  // Physical sky.
  gpu::BindGroupLayout sky_bgl0;
  gpu::BindGroupLayout sky_bgl1;
  gpu::ComputePipeline sky_pipeline;
  gpu::Buffer sky_params;
  gpu::Buffer sky_camera;
  gpu::Texture sky_output;
  gpu::TextureView sky_output_view;
  // Cascaded shadows of the fog.
  ViewerCsm csm;
  // Fallback pass.
  gpu::RenderPipeline fallback_pipeline;
  // Snapshot of the current frame, taken by the finish step.
  gpu::Texture snapshot_texture;
  // Resolve of the terrain snapshot's motion-blur accumulation, made on first use.
  std::optional<terrain_scene::MotionBlurResolve> motion_blur_resolve;
  // Temporal state.
  Mat4 prev_view_proj = mat4_identity();
  taa::TaaJitter taa_jitter;

  // 5. Scene model.
  gpu::Buffer mesh_vertex_buffer;
  gpu::Buffer mesh_index_buffer;
  uint32_t mesh_index_count = 36;
  gpu::Texture albedo_texture;
  gpu::TextureSpec albedo_texture_desc;  // the descriptor values of albedo_texture
  gpu::TextureView albedo_view;
  gpu::Sampler albedo_sampler;
  gpu::Texture environment_texture;  // a test scene's environment cube (six layers), once installed
  std::vector<std::array<float, 3>> mesh_cpu_positions;
  std::vector<std::array<float, 3>> mesh_cpu_normals;
  std::vector<std::array<float, 2>> mesh_cpu_uvs;
  std::vector<uint32_t> mesh_cpu_indices;
  std::array<float, 3> mesh_translation{0.0f, 0.0f, 0.0f};
  std::array<float, 4> mesh_rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
  std::array<float, 3> mesh_scale{1.0f, 1.0f, 1.0f};
  Mat4 mesh_model = mat4_identity();

  // 6. Camera and input.
  CameraController camera;
  std::set<Key> held_keys;
  bool shift_held = false;

  // 7. Frame counters.
  uint64_t frame_count = 0;  // frames finished
  std::chrono::steady_clock::time_point fps_window_start = std::chrono::steady_clock::now();
  uint32_t fps_frames = 0;
  float fps = 0.0f;
  uint32_t fog_frame_index = 0;
  bool gate_warned = false;
  std::array<float, 5> gi_gpu_timings{};  // ms: depth pyramid, SSAO, SSGI, SSR, composite

  // 8. Settings (commands clamp before they store).
  uint8_t viz_mode = 0;     // 0 material, 1 normal, 2 depth, 3 gi, 4 lit
  uint8_t gi_viz_mode = 0;  // 0 none, 1 composite, 2 ao, 3 ssgi, 4 ssr
  std::optional<float> viz_depth_max;
  float lit_sun_intensity = 1.0f;
  float lit_ibl_intensity = 0.6f;
  bool lit_use_ibl = true;
  uint32_t lit_brdf = 4;
  float lit_roughness = 0.5f;
  uint32_t lit_debug_mode = 0;
  float ibl_rotation_deg = 0.0f;
  bool sky_enabled = true;
  uint32_t sky_model = 1;  // 0 Preetham, 1 Hosek-Wilkie
  float sky_turbidity = 2.5f;
  float sky_ground_albedo = 0.2f;
  float sky_exposure = 1.0f;
  float sky_sun_intensity = 20.0f;
  bool fog_enabled = false;
  float fog_density = 0.02f;
  float fog_g = 0.0f;
  uint32_t fog_steps = 64;
  float fog_temporal_alpha = 0.2f;
  bool fog_shadow = false;
  bool fog_froxels = false;
  bool fog_half_res = false;
  bool fog_edges = true;
  float fog_upsample_sigma = 0.02f;
  bool ssr_enabled = false;
  uint32_t ssr_max_steps = 64;
  float ssr_thickness = 0.05f;
  float gi_ao_weight = 1.0f;
  float gi_ssgi_weight = 1.0f;
  float gi_ssr_weight = 1.0f;
  std::optional<uint32_t> gi_seed;
  bool ssao_composite = true;
  float ssao_composite_mul = 1.0f;
  bool ao_blur = true;
  bool hud_enabled = true;
  bool oit_enabled = false;
  std::string oit_mode = "auto";

  // 9. Requests and queues.
  std::optional<std::string> snapshot_request;
  std::optional<std::string> auto_snapshot_path;
  bool auto_snapshot_done = false;
  bool dump_gbuffer_requested = false;
  std::deque<P5CaptureKind> capture_queue;

  Viewer() = default;
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
};

// The viewer's own GPU, made before its window: the instance (back ends
// from MERVANE_BACKENDS / MERVANE_BACKEND), the adapter and "Viewer Device".
struct ViewerGpu {
  gpu::Instance instance;
  gpu::Adapter adapter;
  gpu::Device device;
};

// Makes the ViewerGpu and checks the requested window size of `config`
// against the device limit, before the window system sees (and narrows) it.
// Errors are the texts the shell prints after "Failed to create viewer: ".
Result<ViewerGpu, std::string> create_viewer_gpu(const ViewerConfig& config);

// Makes the surface of `window` sized `width` x `height` on `gpu`, then the
// rest of the record. Errors as for create_viewer_gpu.
Result<std::unique_ptr<Viewer>, std::string> create_viewer(ViewerGpu gpu, const NativeWindow& window,
                                                           const ViewerConfig& config, uint32_t width,
                                                           uint32_t height);

// The construction after the device exists: configures `surface` at
// `surface_config`, then builds the services, the pass resources and the
// defaults of the record. Pipeline failures are returned, not left to a
// later frame. Used by create_viewer and by callers with a surface of their own.
Result<std::unique_ptr<Viewer>, std::string> assemble_viewer(const ViewerConfig& config, NativeWindow window,
                                                             std::unique_ptr<ViewerSurface> surface,
                                                             SurfaceConfig surface_config, gpu::Adapter adapter,
                                                             gpu::Device device);

// Reconfigures the surface at the new size and refreshes the size-dependent
// state (the text overlay's resolution among it). A zero side changes nothing.
void resize_viewer_targets(Viewer& viewer, uint32_t width, uint32_t height);

// Builds "viewer.gbuf.geom.bg.runtime" once, from the camera buffer and the
// albedo view and sampler, supplying a default sampler, an empty 1x1 albedo
// texture and its view where they are missing. Nothing happens while the
// bind group exists or the camera buffer does not; without the layout only
// the defaults are made. Reports no error: what failed stays absent.
void create_runtime_geom_bind_group(Viewer& viewer);

// The per-frame camera step: moves the camera from the held keys over `dt`
// seconds. Computes only; the frame uploads the camera.
void update_camera_controller(Viewer& viewer, float dt);

}  // namespace mervane::viewer
