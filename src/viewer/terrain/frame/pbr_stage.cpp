/*
 * Decides whether a frame takes the lit path, making the PBR pipeline on the first frame that
 * needs it, and fills the lit uniform block from that frame's camera.
 */
#include "viewer/terrain/frame/pbr_stage.hpp"

#include <cstdio>

#include "viewer/print_line.hpp"

namespace mervane::viewer::terrain_scene {

bool pbr_stage_active(ViewerTerrainScene& scene) {
  if (!scene.pbr_config.enabled) return false;
  if (!scene.pbr_pipeline) {
    // A failure is printed and the pipeline stays absent, so every later call tries again.
    if (auto made = init_pbr_pipeline(scene, scene.color_format); !made)
      print_line(stderr, "[terrain_pbr] PBR pipeline: " + made.error());
  }
  return static_cast<bool>(scene.pbr_pipeline);
}

TerrainPbrUniforms pbr_uniforms(const ViewerTerrainScene& scene, const CameraBlock& camera, uint32_t width,
                                uint32_t height) {
  const ViewerTerrainPbrConfig& c = scene.pbr_config;
  TerrainPbrUniforms u;
  u.base = terrain_uniforms(camera, scene.params, scene.terrain ? scene.terrain->min_height : 0.0f);
  // Equals the camera's z_param when it was built with pbr_active.
  u.base.terrain_params[3] = scene.params.zscale;
  u.pbr_params = {c.exposure, c.normal_strength, c.ibl_intensity, 0.0f};
  u.camera_pos = {camera.eye.x, camera.eye.y, camera.eye.z, 1.0f};
  u.lens_params = {c.lens_effects.vignette_strength, c.lens_effects.vignette_radius,
                   c.lens_effects.vignette_softness, 0.0f};
  u.screen_dims = {static_cast<float>(width), static_cast<float>(height), 0.0f, 0.0f};
  // The flags become 0 or 1; blend (index 2) is always 0.
  u.overlay_params = {c.overlay.enabled ? 1.0f : 0.0f, c.overlay.opacity, 0.0f, c.overlay.solid ? 1.0f : 0.0f};
  return u;
}

}  // namespace mervane::viewer::terrain_scene
