/*
 * Renders a snapshot into new colour and depth textures of the caller's size, recording into the
 * caller's encoder. It builds the camera for that size, writes the snapshot's own uniform buffer,
 * prepares the snapshot PBR bind group when the lit path is active, and draws the terrain and the
 * vector overlay. The colour texture then goes through apply_snapshot_effects, whose texture is
 * returned. Each failure prints a message and yields none.
 */
#include "viewer/terrain/frame/offscreen.hpp"

#include <cstdio>
#include <string>

#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/format.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/post/snapshot.hpp"
#include "viewer/terrain/frame/helpers.hpp"
#include "viewer/terrain/frame/pbr_stage.hpp"
#include "viewer/terrain/scene/bind_group.hpp"
#include "viewer/terrain/scene.hpp"
#include "viewer/terrain/vector/stage.hpp"

namespace mervane::viewer::terrain_scene {

std::optional<gpu::Texture> render_to_texture(ViewerTerrainScene& scene, WGPUCommandEncoder encoder,
                                              WGPUTextureFormat format, uint32_t width, uint32_t height,
                                              uint32_t selected_feature_id) {
  print_line(stderr, "[DEBUG render_to_texture ENTRY] " + std::to_string(width) + "x" + std::to_string(height));
  if (!scene.terrain) {
    print_line(stderr, "[DEBUG render_to_texture] No terrain, returning None");
    return std::nullopt;
  }
  auto fail = [](const std::string& message) -> std::optional<gpu::Texture> {
    print_line(stderr, "[terrain] snapshot render failed: " + message);
    return std::nullopt;
  };
  // The pipelines are built for scene.color_format, so any other format is refused.
  if (format != scene.color_format) return fail("the scene's pipelines draw into its own colour format");
  // The scene's depth target is made at this size only when none exists; an existing one is kept
  // whatever its size. The snapshot itself draws into its own depth texture below.
  if (!scene.depth_texture)
    if (auto st = ensure_depth_target(scene, width, height); !st) return fail(st.error());
  // CopySrc allows the result to be read back.
  auto color = gpu::create_texture(scene.device.get(),
                                   {.label = "terrain_viewer.snapshot_color",
                                    .width = width,
                                    .height = height,
                                    .format = format,
                                    .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                             WGPUTextureUsage_RenderAttachment});
  if (!color) return fail(color.error().message);
  auto depth = gpu::create_texture(scene.device.get(),
                                   {.label = "terrain_viewer.snapshot_depth",
                                    .width = width,
                                    .height = height,
                                    .format = WGPUTextureFormat_Depth32Float,
                                    .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment});
  if (!depth) return fail(depth.error().message);
  auto color_view = gpu::create_view(color->get(), "terrain_viewer.snapshot_color_view");
  if (!color_view) return fail(color_view.error().message);
  auto depth_view = gpu::create_view(depth->get(), "terrain_viewer.snapshot_depth_view");
  if (!depth_view) return fail(depth_view.error().message);

  const bool pbr_active = pbr_stage_active(scene);
  const ViewerTerrainData& t = *scene.terrain;
  // The snapshot's width and height set the aspect ratio; the scene's jitter still applies.
  const CameraBlock camera = terrain_camera(scene.params, t.width, t.height, t.min_height, t.max_height, width,
                                            height, pbr_active, scene.jitter);
  const auto uniforms = terrain_uniforms(camera, scene.params, t.min_height);
  // Queue writes land before the encoder's commands run, so a shared buffer would give both passes
  // the last camera written.
  gpu::write_buffer(scene.queue.get(), t.snapshot_uniform_buffer.get(), 0, &uniforms, sizeof uniforms);
  if (pbr_active) {
    const TerrainPbrUniforms lit = pbr_uniforms(scene, camera, width, height);
    const auto& o = lit.overlay_params;
    print_line(stderr, "[DEBUG render_to_texture] overlay_params: enabled=" + fmt::plain_f32(o[0]) +
                           ", opacity=" + fmt::plain_f32(o[1]) + ", blend=" + fmt::plain_f32(o[2]) +
                           ", solid=" + fmt::plain_f32(o[3]));
    prepare_snapshot_pbr_bind_group(scene, lit);
  }
  // Falls back to the simple pipeline and snapshot bind group when no lit bind group was prepared.
  const bool lit = pbr_active && scene.snapshot_pbr_bind_group;
  record_terrain_pass(encoder, "terrain_viewer.snapshot_pass", color_view->get(), depth_view->get(), scene.params,
                      lit ? scene.pbr_pipeline.get() : scene.pipeline.get(),
                      lit ? scene.snapshot_pbr_bind_group.get() : t.snapshot_bind_group.get(), t);
  // Drawn after the terrain into the same colour and depth views.
  record_vector_overlay_stage(scene, encoder, {color_view->get(), depth_view->get(), width, height, true}, camera,
                              selected_feature_id);
  // Ownership of the colour texture and view moves into the post chain; the texture returned is
  // whatever the chain yields.
  PostTarget current{std::move(*color), std::move(*color_view), width, height};
  return apply_snapshot_effects(scene, encoder, format, camera, depth_view->get(), std::move(current)).texture;
}

}  // namespace mervane::viewer::terrain_scene
