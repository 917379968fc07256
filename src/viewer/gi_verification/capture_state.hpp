#pragma once
// The viewer state a capture records before it installs a test scene, and
// the guard that gives it back on every way out of the capture.
//
//   auto state = build_cornell_scene(viewer);        // viewer/gi_verification/scenes.hpp
//   if (!state) return std::move(state).error();
//   CaptureSceneGuard guard(viewer, std::move(*state));
//   ... steps that may fail ...                       // restored when guard leaves scope
#include <array>
#include <cstdint>
#include <optional>

#include "gpu/handle.hpp"
#include "gpu/resources.hpp"
#include "viewer/camera_controller.hpp"

namespace mervane::viewer {

struct Viewer;

struct CaptureSceneState {
  gpu::Buffer vertex_buffer;  // taken out of the viewer
  gpu::Buffer index_buffer;
  uint32_t index_count = 0;
  std::array<float, 3> eye{};     // of the active camera
  std::array<float, 3> target{};  // orbit target, or eye + view direction in Fps mode
  uint8_t viz_mode = 0;
  uint8_t gi_viz_mode = 0;
  bool sky_enabled = false;
  bool fog_enabled = false;
  CameraMode camera_mode = CameraMode::Orbit;
  // The controller as it was (mode, orbit and fly states): restored as it
  // stands, so the view comes back exactly even where eye and target alone
  // would lose the up vector, a pitch past the poles or the fly position.
  CameraController camera;
  // The viewer's albedo, taken out while the capture shows its own.
  gpu::Texture albedo_texture;
  gpu::TextureSpec albedo_texture_desc;
  gpu::TextureView albedo_view;
  // The mesh transform (the capture's scene is drawn untransformed).
  Mat4 mesh_model = mat4_identity();
  // The environment: the viewer's cube, the lit pass's view of it and the
  // reflection renderer's miss environment (references kept, so a capture
  // may install its own).
  gpu::Texture environment_texture;
  gpu::TextureView lit_env_view;
  bool ssr_env_recorded = false;  // a reflection renderer existed
  gpu::TextureView ssr_env_view;
  gpu::Sampler ssr_env_sampler;
  bool ssr_scene_loaded = false;
};

// Takes the mesh buffers and the albedo out of `viewer` (its mesh transform
// becomes the identity) and records the rest of the state.
CaptureSceneState take_capture_scene_state(Viewer& viewer);

// Puts the recorded buffers, albedo, mesh transform and environment back
// (releasing what the capture installed; the geometry bind group is rebuilt
// by the next frame), the index count, the display switches and the camera
// controller. The reflections' history, which holds the capture's scene, is
// dropped.
void restore_viewer_after_capture(Viewer& viewer, CaptureSceneState state);

// Restores the recorded state when it leaves scope, unless released.
class CaptureSceneGuard {
 public:
  CaptureSceneGuard(Viewer& viewer, CaptureSceneState state) : viewer_(viewer), state_(std::move(state)) {}
  CaptureSceneGuard(const CaptureSceneGuard&) = delete;
  CaptureSceneGuard& operator=(const CaptureSceneGuard&) = delete;
  ~CaptureSceneGuard() {
    if (state_) restore_viewer_after_capture(viewer_, std::move(*state_));
  }
  // Hands the state back to the caller; the guard then restores nothing.
  CaptureSceneState release() {
    CaptureSceneState s = std::move(*state_);
    state_.reset();
    return s;
  }

 private:
  Viewer& viewer_;
  std::optional<CaptureSceneState> state_;
};

}  // namespace mervane::viewer
