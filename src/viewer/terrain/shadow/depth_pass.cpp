/*
 * Records the terrain's shadow depth maps on the GPU. init_shadow_depth_pipeline builds, through
 * the pipeline cache, a depth-only pipeline whose vertex stage reads the height map, plus one
 * uniform buffer and bind group per cascade. render_shadow_cascades refreshes the CSM uniforms,
 * writes one pass-uniform block, draws a fixed grid into every cascade view, and passes moment
 * techniques on to the moment pass. record_shadow_stage is the per-frame entry that creates the
 * pipeline on first use. shadow_heightmap_view remembers which height map the groups bind, so a
 * swapped height map is noticed by handle.
 */
#include "viewer/terrain/shadow/depth_pass.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "camera/matrix.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/names.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/assembly.hpp"
#include "shaders/registry.hpp"
#include "shadows/moment_pass.hpp"
#include "terrain/renderer/shadow_pass.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/scene/bind_group.hpp"
#include "viewer/terrain/scene/pipeline_init.hpp"
#include "viewer/terrain/shadow/cascades.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

// The terrain renderer's depth shader places grid point uv at
// ((u - 0.5) s, (v - 0.5) s, t z) with t the normalised height and s the
// larger raster side; this maps that frame onto the viewer's
// (u X, (h - min) zscale, v Z), X and Z the world extents.
Mat4 viewer_from_renderer_grid(float terrain_width, float extent_x, float extent_z) {
  // Clamping s to at least 1 keeps the scale finite for a zero width. Renderer x maps to viewer x,
  // renderer z (height) to viewer y, and renderer y to viewer z. With s = 1024 and extent_x =
  // 2000, u = 0.25 sits at x = -256 and lands at 2000 / 1024 * -256 + 1000 = 500, which is u X.
  const float s = std::max(terrain_width, 1.0f);
  Mat4 m{};
  at(m, 0, 0) = extent_x / s;
  at(m, 0, 3) = extent_x / 2.0f;
  at(m, 1, 2) = 1.0f;
  at(m, 2, 1) = extent_z / s;
  at(m, 2, 3) = extent_z / 2.0f;
  at(m, 3, 3) = 1.0f;
  return m;
}

Result<void, std::string> make_bind_groups(ViewerTerrainScene& scene) {
  // Drops the old groups and the recorded height map first, so a part-way failure leaves no record
  // claiming the groups match the current height map.
  scene.shadow_bind_groups.clear();
  scene.shadow_heightmap_view.reset();
  const gpu::TextureView& heights = scene.terrain->heightmap_view;
  // One group per uniform buffer; all of them share the same height view and sampler.
  for (size_t i = 0; i < scene.shadow_uniform_buffers.size(); ++i) {
    const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, scene.shadow_uniform_buffers[i].get()),
                                          gpu::view_binding(1, heights.get()),
                                          gpu::sampler_binding(2, scene.shadow_height_sampler.get())};
    auto group = gpu::create_bind_group(scene.device.get(), "terrain_viewer.shadow_bind_group_" + std::to_string(i),
                                        scene.shadow_depth_bind_group_layout.get(), entries);
    if (!group) return group.error().message;
    scene.shadow_bind_groups.push_back(std::move(*group));
  }
  // Recorded only after every group succeeded; render_shadow_cascades compares this handle with
  // the terrain's current one.
  scene.shadow_heightmap_view = heights.clone();
  return {};
}

}  // namespace

Result<void, std::string> init_shadow_depth_pipeline(ViewerTerrainScene& scene) {
  if (!scene.terrain) return std::string("no terrain loaded");
  // The CSM renderer owns the cascade views and config this pass needs, so it is created here when
  // absent and checked again afterwards.
  if (!scene.csm_renderer)
    if (auto ok = init_shadows(scene); !ok) return ok.error();
  if (!scene.csm_renderer) return std::string("CSM renderer missing after shadow set-up");
  constexpr WGPUShaderStage kV = WGPUShaderStage_Vertex;
  gpu::PipelineCache& cache = *scene.cache;
  // Only the vertex stage reads these bindings, because the grid is displaced there. WebGPU
  // requires an unfilterable-float texture to be paired with a non-filtering sampler, which
  // bindings 1 and 2 keep.
  auto layout = cache.bind_group_layout(
      {"terrain_viewer.shadow_depth.bind_group_layout",
       {{.binding = 0, .visibility = kV, .buffer = WGPUBufferBindingType_ReadOnlyStorage},
        {.binding = 1, .visibility = kV, .texture = WGPUTextureSampleType_UnfilterableFloat},
        {.binding = 2, .visibility = kV, .sampler = WGPUSamplerBindingType_NonFiltering}}});
  if (!layout) return layout.error().message;
  auto module = cache.shader_module(
      {"terrain_viewer.shadow_depth.shader", shaders::assemble("terrain/shadow_depth.main.wgsl")});
  if (!module) return module.error().message;
  auto pipeline_layout = cache.pipeline_layout({"terrain_viewer.shadow_depth.pipeline_layout", {layout->get()}});
  if (!pipeline_layout) return pipeline_layout.error().message;
  // There is no colour target, only Depth32Float. Culling is off so both faces write depth. The
  // constant and slope bias of 2 push stored depths back to reduce self-shadowing on receivers.
  auto pipeline = cache.render_pipeline({.label = "terrain_viewer.shadow_depth.pipeline",
                                         .layout = pipeline_layout->get(),
                                         .vertex_module = module->get(),
                                         .vertex_entry = "vs_shadow",
                                         .fragment_module = module->get(),
                                         .fragment_entry = "fs_shadow",
                                         .front_face = WGPUFrontFace_CCW,
                                         .cull_mode = WGPUCullMode_None,
                                         .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float,
                                                                  .depth_bias = 2,
                                                                  .depth_bias_slope_scale = 2.0f}});
  if (!pipeline) return pipeline.error().message;
  auto sampler = cache.sampler({.label = "terrain_viewer.shadow_depth.height_sampler"});
  if (!sampler) return sampler.error().message;

  const uint32_t n = scene.csm_renderer->config.cascade_count;
  std::vector<gpu::Buffer> buffers;
  // One buffer per configured cascade, each sized for ShadowPassUniforms.
  for (uint32_t i = 0; i < n; ++i) {
    auto buffer = gpu::create_buffer(scene.device.get(), "terrain_viewer.shadow_uniforms_" + std::to_string(i),
                                     sizeof(terrain::ShadowPassUniforms), gpu::kParamBlockUsage);
    if (!buffer) return buffer.error().message;
    buffers.push_back(std::move(*buffer));
  }
  // Nothing is stored on the scene until every object above exists. The pipeline is stored last,
  // after the bind groups, so a non-null shadow_depth_pipeline means the whole set-up finished;
  // record_shadow_stage tests exactly that.
  scene.shadow_depth_bind_group_layout = std::move(*layout);
  scene.shadow_height_sampler = std::move(*sampler);
  scene.shadow_uniform_buffers = std::move(buffers);
  if (auto ok = make_bind_groups(scene); !ok) return ok.error();
  scene.shadow_depth_pipeline = std::move(*pipeline);
  print_line(stdout, "[terrain_scene] Shadow depth pipeline initialized (" + std::to_string(n) + " cascades)");
  return {};
}

Result<void, std::string> render_shadow_cascades(ViewerTerrainScene& scene, WGPUCommandEncoder encoder,
                                                 const CameraBlock& camera, float min_height, float zscale) {
  const Vec3& towards_sun = camera.sun_dir;
  const float terrain_width = camera.terrain_width, h_range = camera.h_range;
  // Missing pieces make this a silent no-op rather than an error, so frames before set-up draw no
  // shadows.
  if (!scene.terrain || !scene.csm_renderer || !scene.shadow_depth_pipeline || scene.shadow_bind_groups.empty())
    return {};
  // Comparing raw handles detects a replaced height map; the groups are then rebuilt to bind the
  // new one.
  if (scene.shadow_heightmap_view.get() != scene.terrain->heightmap_view.get())
    if (auto ok = make_bind_groups(scene); !ok) return ok.error();
  shadows::CsmRenderer& csm = *scene.csm_renderer;
  const uint32_t n = csm.config.cascade_count;
  // Each cascade needs its own depth view to draw into.
  if (csm.cascade_views.size() < n) return std::string("fewer cascade views than cascades");
  const Mat4 light = terrain_light_matrix(camera.extent_x, camera.extent_z, zscale, h_range, towards_sun);
  // fill_cascades sets every cascade's light_view_proj to light, so the receivers and the depth
  // passes below share one projection.
  if (auto ok = fill_cascades(csm.uniforms, csm.config, camera.view_proj, towards_sun, light); !ok)
    return ok.error();

  terrain::ShadowPassUniforms pass_uniforms;
  // Grid positions in the renderer frame go first into viewer world space, then through the same
  // light matrix the receivers use.
  pass_uniforms.light_view_proj =
      camera::mat4_mul(light, viewer_from_renderer_grid(terrain_width, camera.extent_x, camera.extent_z));
  // The second entry is the z of the grid comment above, zscale * h_range. A normalised height of
  // 1 therefore rises to zscale * h_range, the top of the viewer's (h - min) zscale range.
  pass_uniforms.terrain_params = {terrain_width, zscale * h_range, min_height, min_height + h_range};
  pass_uniforms.grid_params = {static_cast<float>(kShadowGridSide), 0.0f, 0.0f, 0.0f};
  pass_uniforms.height_curve = {0.0f, 0.0f, 1.0f, 0.0f};
  // Two triangles per grid cell with no vertex buffer bound: 6 * 511 * 511 = 1,566,726 vertices.
  constexpr uint32_t kVertices = 6 * (kShadowGridSide - 1) * (kShadowGridSide - 1);
  // Bounded by all three counts, so a changed cascade count never indexes past the groups or
  // buffers made at init.
  for (uint32_t i = 0; i < n && i < scene.shadow_bind_groups.size() && i < scene.shadow_uniform_buffers.size();
       ++i) {
    // Every cascade buffer receives the same block, so each cascade map is drawn with the same
    // terrain light matrix.
    gpu::write_buffer(scene.queue.get(), scene.shadow_uniform_buffers[i].get(), 0, &pass_uniforms,
                         sizeof pass_uniforms);
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = csm.cascade_views[i].get();
    // Cleared to 1.0, the far end of the depth range, so any drawn terrain is nearer.
    depth.depthLoadOp = WGPULoadOp_Clear;
    depth.depthStoreOp = WGPUStoreOp_Store;
    depth.depthClearValue = 1.0f;
    const std::string label = "shadow_depth_pass_cascade_" + std::to_string(i);
    WGPURenderPassDescriptor desc{};
    desc.label = gpu::sv(label);
    desc.depthStencilAttachment = &depth;
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
    wgpuRenderPassEncoderSetPipeline(pass.get(), scene.shadow_depth_pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, scene.shadow_bind_groups[i].get(), 0, nullptr);
    wgpuRenderPassEncoderDraw(pass.get(), kVertices, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
  }

  const uint32_t technique = shadow_technique_index(scene.pbr_config.shadow_technique);
  // Techniques 3 to 5 also record the moment pass when one exists; its result becomes this call's
  // result.
  if ((technique == 3 || technique == 4 || technique == 5) && scene.moment_pass)
    return shadows::record_csm_moments(*scene.moment_pass, csm, scene.queue.get(), encoder, technique, n,
                                       csm.config.evsm_positive_exponent, csm.config.evsm_negative_exponent);
  return {};
}

void record_shadow_stage(ViewerTerrainScene& scene, WGPUCommandEncoder encoder, const CameraBlock& camera) {
  // "none" samples no shadow, so nothing needs drawing for it.
  if (shadow_technique_index(scene.pbr_config.shadow_technique) == kShadowTechniqueNone) return;
  if (!scene.shadow_depth_pipeline) {
    // While set-up keeps failing the pipeline stays null, so set-up is retried and its error
    // printed on every frame.
    if (auto ok = init_shadow_depth_pipeline(scene); !ok) {
      print_line(stderr, "[terrain_scene] shadow depth pipeline: " + ok.error());
      return;
    }
  }
  if (auto ok = render_shadow_cascades(scene, encoder, camera, scene.terrain->min_height, scene.params.zscale);
      !ok)
    print_line(stderr, "[terrain_scene] shadow cascades: " + ok.error());
}

}  // namespace mervane::viewer::terrain_scene
