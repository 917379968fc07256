/*
 * Plans and records the on-screen post chain. prepare_screen_post reads the PBR config, switches
 * off every stage whose pass or targets cannot be made (printing why), and picks the texture the
 * main pass draws into. record_screen_post then runs denoise, fog, depth of field and lens in that
 * order, each writing the view the next stage reads, and the last active stage writes the caller's
 * target. Two textures are reused in different roles, "post_process.intermediate" and "dof.input",
 * so both calls must see the same chain, width and height, with the main pass recorded between
 * them.
 */
#include "viewer/terrain/post/screen_stages.hpp"

#include <cstdio>
#include <string>

#include "viewer/print_line.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/post/snapshot.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

Result<void, std::string> ensure_post_process_pass(ViewerTerrainScene& scene) {
  // Idempotent: once made, the pass is kept on the scene for later frames and for snapshots.
  if (scene.post_process_pass) return {};
  auto made = create_post_process_pass(*scene.cache, scene.device, scene.color_format);
  if (!made) return made.error();
  scene.post_process_pass = std::move(*made);
  return {};
}

namespace {

// A stage that cannot be set up is left out of this frame.
bool ready(const char* stage, const Result<void, std::string>& st) {
  // A failure is only logged; the caller turns the stage off for this frame.
  if (!st) print_line(stderr, std::string("[terrain] ") + stage + ": " + st.error());
  return static_cast<bool>(st);
}

Result<void, std::string> ensure_intermediate(PostProcessPass& pass, uint32_t width, uint32_t height) {
  // Remade only when the size changes; the format is always the pass's own.
  if (pass.intermediate && pass.intermediate->width == width && pass.intermediate->height == height) return {};
  auto made = create_post_target(pass.device.get(), "post_process.intermediate", width, height, pass.format);
  if (!made) return made.error();
  pass.intermediate = std::move(*made);
  return {};
}

WGPUTextureView intermediate_view(const ViewerTerrainScene& scene) {
  // Precondition: ensure_intermediate has succeeded for this frame.
  return scene.post_process_pass->intermediate->view.get();
}

// Precondition: ensure_dof_targets has succeeded for this frame.
WGPUTextureView dof_input_view(const ViewerTerrainScene& scene) { return scene.dof_pass->input->view.get(); }

}  // namespace

ScreenPostChain prepare_screen_post(ViewerTerrainScene& scene, WGPUTextureView target, uint32_t width,
                                    uint32_t height) {
  const ViewerTerrainPbrConfig& config = scene.pbr_config;
  ScreenPostChain c;
  c.lens = lens_active(config.lens_effects);
  // Fog reads the terrain's height map, so it stays off until a DEM is loaded.
  c.volumetrics = volumetrics_active(config.volumetrics) && scene.terrain;
  c.dof = config.dof.enabled;
  c.denoise = config.denoise.enabled;

  // Denoise needs the post-process pass too: it copies its result onward through
  // apply_post_process with all-zero lens values.
  const bool needs_intermediate = c.lens || c.volumetrics || c.denoise;
  if (needs_intermediate && !ready("post-process pass", ensure_post_process_pass(scene)))
    c.lens = c.volumetrics = c.denoise = false;
  // Only lens and fog read the intermediate; denoise copies into whichever view comes next.
  if ((c.lens || c.volumetrics) &&
      !ready("post-process intermediate", ensure_intermediate(*scene.post_process_pass, width, height)))
    c.lens = c.volumetrics = false;
  // With fog and lens on, "dof.input" carries the fogged image to the lens.
  if (c.dof || (c.volumetrics && c.lens)) {
    const bool made = ready("depth of field", init_dof_pass(scene)) &&
                      ready("depth-of-field targets", ensure_dof_targets(*scene.dof_pass, width, height,
                                                                         scene.color_format));
    if (!made) {
      c.dof = false;
      // With fog on, the lens would read the fogged image from "dof.input", so the lens is dropped
      // when those targets are missing.
      if (c.volumetrics) c.lens = false;
    }
  }
  if (c.volumetrics && !ready("volumetrics", init_volumetrics_pass(scene))) c.volumetrics = false;
  if (c.denoise) {
    c.denoise = ready("denoise", init_denoise_pass(scene)) &&
                ready("denoise targets", ensure_denoise_targets(*scene.denoise_pass, width, height,
                                                                scene.color_format));
  }

  // The main pass draws into the input of the first active stage. Example: fog and lens on,
  // nothing else: the main pass draws the intermediate, fog writes "dof.input", and the lens reads
  // that and writes `target`.
  if (c.denoise) c.main_target = scene.denoise_pass->input->view.get();
  else if (c.volumetrics) c.main_target = intermediate_view(scene);
  else if (c.dof) c.main_target = dof_input_view(scene);
  else if (c.lens) c.main_target = intermediate_view(scene);
  else c.main_target = target;
  return c;
}

void record_screen_post(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const ScreenPostChain& c,
                        WGPUTextureView target, uint32_t width, uint32_t height, const CameraBlock& camera) {
  const WGPUTextureView depth = scene.depth_view.get();
  // Same far plane as the snapshot effects use.
  const float far_plane = 10.0f * scene.params.radius;
  auto report = [](const char* stage, const Result<void, std::string>& st) { ready(stage, st); };

  if (c.denoise) {
    // Mirrors the main-target choice of prepare_screen_post without denoise, so the denoised image
    // lands where the next stage reads.
    WGPUTextureView copy_to = c.volumetrics ? intermediate_view(scene)
                              : c.dof       ? dof_input_view(scene)
                              : c.lens      ? intermediate_view(scene)
                                            : target;
    auto result = run_denoise(*scene.denoise_pass, encoder, depth, scene.pbr_config.denoise);
    // An error is reported and the chain goes on; later stages then read whatever their input view
    // already holds.
    if (!result) report("denoise", result.error());
    else
      report("denoise copy", apply_post_process(*scene.post_process_pass, encoder, *result, copy_to, width, height,
                                                LensValues{}));
  }
  if (c.volumetrics) {
    // Fog reads the intermediate and hands over in "dof.input" when depth of field or the lens
    // follows.
    WGPUTextureView out = (c.dof || c.lens) ? dof_input_view(scene) : target;
    report("volumetrics", record_volumetrics_pass(*scene.volumetrics_pass, encoder, intermediate_view(scene), depth,
                                                  scene.terrain->heightmap_view.get(), out,
                                                  frame_volumetrics_uniforms(scene, camera, width, height)));
  }
  if (c.dof) {
    WGPUTextureView out = c.lens ? intermediate_view(scene) : target;
    report("depth of field", apply_dof(*scene.dof_pass, encoder, dof_input_view(scene), depth, out,
                                       dof_uniforms(scene.pbr_config.dof, width, height, far_plane)));
  }
  if (c.lens) {
    const LensValues lens = lens_values(scene.pbr_config.lens_effects);
    // Fog without depth of field leaves the image in "dof.input"; in every other case the lens
    // input is the intermediate.
    if (c.volumetrics && !c.dof)
      report("lens", apply_post_process(*scene.post_process_pass, encoder, dof_input_view(scene), target, width,
                                        height, lens));
    else
      report("lens", apply_post_process(*scene.post_process_pass, encoder, intermediate_view(scene), target, width,
                                        height, lens, /*load=*/true));
  }
}

}  // namespace mervane::viewer::terrain_scene
