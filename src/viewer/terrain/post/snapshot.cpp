/*
 * Runs the snapshot's post effects in a fixed order: fog, depth of field, lens. Each effect makes
 * its pass on the scene when needed, renders into a new texture of the caller's format and current
 * size, and on success that texture becomes `current`, so the next effect reads it. A failure
 * prints a "[snapshot] ... skipped" line and leaves `current` as it was, so later effects still
 * run on the last good image. frame_volumetrics_uniforms builds the fog block that the on-screen
 * chain uses as well.
 */
#include "viewer/terrain/post/snapshot.hpp"

#include <cstdio>
#include <string>

#include "viewer/print_line.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

VolumetricsUniforms frame_volumetrics_uniforms(const ViewerTerrainScene& scene, const CameraBlock& camera,
                                               uint32_t width, uint32_t height) {
  // Without terrain the minimum height falls back to 0.
  const float min_height = scene.terrain ? scene.terrain->min_height : 0.0f;
  return volumetrics_uniforms({.inv_view_proj = mat4_inverse(camera.view_proj),
                               .camera = camera.eye,
                               .far_plane = 10.0f * scene.params.radius,
                               .sun_direction = camera.sun_dir,
                               .sun_intensity = scene.params.sun_intensity,
                               .terrain = {camera.terrain_width, min_height, camera.z_param, camera.h_range},
                               .width = width,
                               .height = height},
                              scene.pbr_config.volumetrics);
}

namespace {

void skip(const char* effect, const std::string& why) {
  print_line(stderr, std::string("[snapshot] ") + effect + " skipped: " + why);
}

}  // namespace

PostTarget apply_snapshot_effects(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, WGPUTextureFormat format,
                                  const CameraBlock& camera, WGPUTextureView depth, PostTarget current) {
  // Every output takes the size of the incoming image.
  const uint32_t w = current.width, h = current.height;
  const ViewerTerrainPbrConfig& config = scene.pbr_config;
  const WGPUDevice device = scene.device.get();
  // Each output carries CopySrc because any of them may end up as the returned image.
  constexpr WGPUTextureUsage kCopySrc = WGPUTextureUsage_CopySrc;

  // Fog needs the terrain's height map, so it is skipped while no DEM is loaded.
  if (volumetrics_active(config.volumetrics) && scene.terrain) {
    if (auto st = init_volumetrics_pass(scene); !st) {
      skip("volumetrics", st.error());
    } else if (auto out = create_post_target(device, "terrain_viewer.snapshot_vol_output", w, h, format, kCopySrc);
               !out) {
      skip("volumetrics", out.error());
    } else if (auto rec = record_volumetrics_pass(*scene.volumetrics_pass, encoder, current.view.get(), depth,
                                                  scene.terrain->heightmap_view.get(), out->view.get(),
                                                  frame_volumetrics_uniforms(scene, camera, w, h));
               !rec) {
      skip("volumetrics", rec.error());
    } else {
      // The fog output now becomes the input to depth of field and the lens.
      current = std::move(*out);
    }
  }

  if (config.dof.enabled) {
    if (auto st = init_dof_pass(scene); !st) {
      skip("depth of field", st.error());
    } else if (auto out = create_post_target(device, "terrain_viewer.snapshot_dof_output", w, h, format, kCopySrc);
               !out) {
      skip("depth of field", out.error());
    } else if (auto targets = ensure_dof_targets(*scene.dof_pass, w, h, format); !targets) {
      skip("depth of field", targets.error());
    } else if (auto rec = apply_dof(*scene.dof_pass, encoder, current.view.get(), depth, out->view.get(),
                                    dof_uniforms(config.dof, w, h, 10.0f * scene.params.radius));
               !rec) {
      skip("depth of field", rec.error());
    } else {
      current = std::move(*out);
    }
  }

  if (lens_active(config.lens_effects)) {
    // Made once and left on the scene, so later frames and snapshots reuse it; a failure here
    // skips only the lens.
    if (!scene.post_process_pass) {
      auto made = create_post_process_pass(*scene.cache, scene.device, scene.color_format);
      if (made) scene.post_process_pass = std::move(*made);
      else skip("lens", made.error());
    }
    if (scene.post_process_pass) {
      if (auto out = create_post_target(device, "terrain_viewer.snapshot_lens_output", w, h, format, kCopySrc); !out) {
        skip("lens", out.error());
      } else if (auto rec = apply_post_process(*scene.post_process_pass, encoder, current.view.get(), out->view.get(),
                                               w, h, lens_values(config.lens_effects));
                 !rec) {
        skip("lens", rec.error());
      } else {
        current = std::move(*out);
      }
    }
  }
  // When no effect ran or all failed, this is the image that was passed in.
  return current;
}

}  // namespace mervane::viewer::terrain_scene
