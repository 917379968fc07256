#pragma once
// The interactive viewer's record: its own GPU device and window surface,
// the camera and the input state the shell keeps. A frame clears the surface
// and presents it.
//
//   auto viewer = create_viewer({display, window}, config);   // owns its device
//   SurfaceStatus s = render_frame(*viewer);
//   resize_viewer_targets(*viewer, w, h);                     // 0 sides: nothing
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/error.hpp"
#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/resources.hpp"
#include "picking/unified.hpp"
#include "terrain/renderer/renderer.hpp"
#include "viewer/camera_controller.hpp"
#include "viewer/config.hpp"
#include "viewer/keys.hpp"

namespace mervane::viewer {

// The native window a surface is made for (an X11 display and window).
struct NativeWindow {
  void* display = nullptr;
  uint64_t window = 0;
};

struct SurfaceConfig {
  uint32_t width = 0;
  uint32_t height = 0;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  WGPUPresentMode present_mode = WGPUPresentMode_Fifo;
};

struct Viewer {
  ViewerConfig config;
  SurfaceConfig surface_config;
  gpu::Instance instance;
  gpu::Surface surface;
  gpu::Adapter adapter;
  gpu::Device device;
  gpu::Queue queue;
  std::unique_ptr<gpu::PipelineCache> cache;  // of `device`

  CameraController camera;
  std::set<Key> held_keys;
  bool shift_held = false;
  Mat4 model_matrix = mat4_identity();
  Mat4 prev_view_proj = mat4_identity();
  uint64_t frame_counter = 0;
  std::optional<std::string> snapshot_request;
  // G-buffer geometry binding: camera uniforms, albedo view and sampler.
  gpu::BindGroup geom_bind_group_runtime;
  gpu::Buffer gbuf_camera_buffer;
  gpu::BindGroupLayout geom_bind_group_layout;
  gpu::Texture albedo_texture;
  gpu::TextureSpec albedo_texture_desc;  // the descriptor values of albedo_texture
  gpu::TextureView albedo_view;
  gpu::Sampler albedo_sampler;

  // Built on this device when the viewer runs in terrain mode.
  std::unique_ptr<terrain::TerrainRenderer> terrain_renderer;

  UnifiedPicking picking;
  uint32_t selected_feature_id = 0;  // 0: none

  Viewer() = default;
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
};

// The outcome of presenting a frame.
enum class SurfaceStatus : uint8_t { Timeout = 0, Outdated = 1, Lost = 2, OutOfMemory = 3, Success = 4 };

// Makes a device of the viewer's own (back ends from MERVANE_BACKENDS /
// MERVANE_BACKEND) and a surface of `width` x `height` for the window.
Result<std::unique_ptr<Viewer>, std::string> create_viewer(const NativeWindow& window, const ViewerConfig& config,
                                                           uint32_t width, uint32_t height);
SurfaceStatus render_frame(Viewer& viewer);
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
