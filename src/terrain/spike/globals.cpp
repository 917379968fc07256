/*
 * Fills the spike renderer's Globals block from its uniform settings and a camera. with_camera
 * writes only the view and projection, and compose_globals writes only the remaining fields.
 * initial_globals applies the camera first and then the settings, so neither step overwrites the
 * other's values.
 */
#include "terrain/spike/globals.hpp"

#include <algorithm>

#include "camera/camera.hpp"

namespace mervane::terrain {

// Starts from current, so the view and projection pass through unchanged.
Globals compose_globals(const SpikeUniforms& u, const Globals& current) {
  Globals g = current;
  std::copy(u.sun_exposure, u.sun_exposure + 4, g.sun_exposure);
  g.spacing_h_exag_pad[0] = u.spacing;
  // The height range is max − min; for example, heights from 10 to 250 store 240.
  g.spacing_h_exag_pad[1] = u.height_max - u.height_min;
  g.spacing_h_exag_pad[2] = u.exaggeration;
  g.spacing_h_exag_pad[3] = float(u.palette_index);
  // The tail row holds LOD morph, coarse factor, skirt depth and skirt mask, with the mask
  // converted to float.
  g._pad_tail[0] = u.lod_morph;
  g._pad_tail[1] = u.coarse_factor;
  g._pad_tail[2] = u.skirt_depth;
  g._pad_tail[3] = float(u.skirt_mask);
  return g;
}

SpikeCamera spike_camera(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg, float znear,
                         float zfar, uint32_t width, uint32_t height) {
  const float aspect = float(width) / float(height);
  return {camera::view_matrix_look_at(eye, target, up),
          camera::perspective(fovy_deg, aspect, znear, zfar, camera::ClipSpace::Wgpu)};
}

Globals with_camera(Globals globals, const SpikeCamera& camera) {
  std::copy(camera.view.begin(), camera.view.end(), globals.view);
  std::copy(camera.proj.begin(), camera.proj.end(), globals.proj);
  return globals;
}

// A fixed start view: eye at (3, 2, 3) looking at the origin, y up, 45° field of view, depth range
// 0.1 to 100.
Globals initial_globals(const SpikeUniforms& u, uint32_t width, uint32_t height) {
  const SpikeCamera cam = spike_camera({3.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 45.0f, 0.1f,
                                       100.0f, width, height);
  return compose_globals(u, with_camera(Globals{}, cam));
}

}  // namespace mervane::terrain
