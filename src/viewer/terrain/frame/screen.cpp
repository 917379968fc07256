/*
 * Records one on-screen frame into the caller's encoder and returns false without a terrain or a
 * depth target. The depth target follows the window size. The camera and uniforms are built, with
 * the uniforms written to the terrain's own buffer, and when lit the shadow stage and PBR bind
 * group are prepared. The terrain pass draws into the post chain's main target, the vector overlay
 * follows, and the post chain then writes `target`.
 */
#include "viewer/terrain/frame/screen.hpp"

#include <atomic>
#include <cstdio>

#include "gpu/queue_write.hpp"
#include "util/format.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/post/screen_stages.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/frame/pbr_stage.hpp"
#include "viewer/terrain/scene/bind_group.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer/terrain/shadow/depth_pass.hpp"
#include "viewer/terrain/vector/stage.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

std::atomic<bool> g_render_diagnostic_printed{false};

// exchange lets only the first call in the process print, even across threads.
void print_render_diagnostic_once(const CameraBlock& c, float min_height) {
  if (g_render_diagnostic_printed.exchange(true)) return;
  print_line(stdout, "[render] terrain_params: min_h=" + fmt::fixed(min_height, 1) + ", h_range=" +
                         fmt::fixed(c.h_range, 1) + ", width=" + fmt::fixed(c.terrain_width, 1) +
                         ", z_scale=" + fmt::fixed(c.z_param, 2));
  print_line(stdout, "[render] Expected Y range: 0 to " + fmt::fixed(c.height_extent, 1));
  print_line(stdout, "[render] Camera center: (" + fmt::fixed(c.target.x, 1) + ", " + fmt::fixed(c.target.y, 1) +
                         ", " + fmt::fixed(c.target.z, 1) + ")");
}

}  // namespace

bool render_to_screen(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, WGPUTextureView target, uint32_t width,
                      uint32_t height, uint32_t selected_feature_id) {
  if (!scene.terrain) return false;
  // Re-creates the depth target when the window size changes.
  if (auto st = ensure_depth_target(scene, width, height); !st) {
    print_line(stderr, "[terrain] depth target: " + st.error());
    return false;
  }
  const ViewerTerrainData& t = *scene.terrain;
  const bool pbr_active = pbr_stage_active(scene);
  const CameraBlock camera = terrain_camera(scene.params, t.width, t.height, t.min_height, t.max_height, width,
                                            height, pbr_active, scene.jitter);
  print_render_diagnostic_once(camera, t.min_height);
  const auto uniforms = terrain_uniforms(camera, scene.params, t.min_height);
  gpu::write_buffer(scene.queue.get(), t.uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
  if (pbr_active) {
    // The shadow stage is recorded into the encoder before the main pass.
    record_shadow_stage(scene, encoder, camera);
    prepare_pbr_bind_group(scene, pbr_uniforms(scene, camera, width, height));
  }
  const bool lit = pbr_active && scene.pbr_bind_group;
  // The post chain chooses main_target, which may differ from `target`; record_screen_post then
  // writes `target`.
  const ScreenPostChain post = prepare_screen_post(scene, target, width, height);
  record_terrain_pass(encoder, "terrain_viewer.render_pass", post.main_target, scene.depth_view.get(), scene.params,
                      lit ? scene.pbr_pipeline.get() : scene.pipeline.get(),
                      lit ? scene.pbr_bind_group.get() : t.bind_group.get(), t);
  record_vector_overlay_stage(scene, encoder, {post.main_target, scene.depth_view.get(), width, height, false}, camera,
                              selected_feature_id);
  record_screen_post(scene, encoder, post, target, width, height, camera);
  return true;
}

}  // namespace mervane::viewer::terrain_scene
