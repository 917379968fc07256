/*
 * Creates, once per scene, the lit terrain pipeline and the cascaded shadow resources that its
 * bind group reads. init_pbr_pipeline calls init_shadows first, then gets the bind group layout,
 * the shader module, the pipeline layout and the pipeline from the scene's cache.
 * terrain_grid_pipeline_key supplies the vertex layout and the depth state. Both init functions
 * return early when their result exists, and each stores into the scene only after all of its
 * steps succeed, so a failed call is simply tried again on the next call. prepare_pbr_bind_group
 * depends on the layout and the CSM renderer made here.
 */
#include "viewer/terrain/scene/pipeline_init.hpp"

#include <cstdio>

#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "util/format.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer::terrain_scene {

// One vertex is 16 bytes: a Float32x2 at offset 0 (location 0) and a Float32x2 at offset 8
// (location 1). The same module serves both stages, and the depth format must match the
// Depth32Float target it draws into.
gpu::RenderPipelineKey terrain_grid_pipeline_key(std::string label, WGPUPipelineLayout layout,
                                                 WGPUShaderModule module, WGPUTextureFormat color_format) {
  return {.label = std::move(label),
          .layout = layout,
          .vertex_module = module,
          .vertex_buffers = {{.stride = 16,
                              .attributes = {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}}}},
          .fragment_module = module,
          .targets = {{.format = color_format}},
          .front_face = WGPUFrontFace_CCW,
          .cull_mode = WGPUCullMode_Back,
          .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float}};
}

Result<void, std::string> init_shadows(ViewerTerrainScene& scene) {
  if (scene.csm_renderer) return {};
  shadows::CsmConfig config;
  config.cascade_count = 4;
  config.shadow_map_size = 2048;
  config.max_shadow_distance = 50000.0f;
  config.pcf_kernel_size = 3;
  config.depth_bias = 0.0005f;
  config.slope_bias = 0.001f;
  config.peter_panning_offset = 0.0002f;
  config.evsm_positive_exponent = 40.0f;
  config.evsm_negative_exponent = 40.0f;
  // The environment is read only when the renderer is first created; a later change has no effect
  // on this scene.
  config.debug_mode = shadows::shadow_debug_mode_from_env();
  config.depth_clip_factor = 1.0f;
  config.cascade_blend_fraction = 0.1f;
  config.enable_evsm = true;
  config.enable_unclipped_depth = false;
  config.stabilize_cascades = true;
  auto csm = shadows::create_csm_resources(*scene.cache, config);
  if (!csm) return csm.error();
  // The buffer gets Storage usage because layout binding 11 reads it as read-only storage, not as
  // a uniform.
  auto buffer = gpu::create_buffer(scene.device.get(), "terrain_viewer.csm_uniforms", sizeof(shadows::CsmUniforms),
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  if (!buffer) return buffer.error().message;
  auto moments = shadows::create_moment_pass(*scene.cache);
  if (!moments) return moments.error();
  print_line(stdout, std::string("[terrain_scene] CSM renderer created, has_moment_maps=") +
                         fmt::boolean(csm->moment_maps.get() != nullptr));
  // None of the three fields is set until all three objects exist, so a failure leaves
  // `csm_renderer` empty and a later call tries again.
  scene.csm_renderer = std::move(*csm);
  scene.csm_uniforms_buffer = std::move(*buffer);
  scene.moment_pass = std::move(*moments);
  print_line(stdout, "[terrain_scene] Shadows initialized (VSM/EVSM/MSM enabled)");
  return {};
}

Result<void, std::string> init_pbr_pipeline(ViewerTerrainScene& scene, WGPUTextureFormat color_format) {
  if (scene.pbr_pipeline) return {};
  // If a step below fails after this, the shadows stay in place and only the pipeline steps are
  // tried again next time.
  if (auto shadows_ok = init_shadows(scene); !shadows_ok) return shadows_ok.error();
  constexpr WGPUShaderStage kFragment = WGPUShaderStage_Fragment;
  // Bindings 1 and 2 are read in the vertex stage as an unfilterable float texture with a
  // non-filtering sampler, which matches the R32Float height map. The order must match the entries
  // in prepare_into.
  gpu::BindGroupLayoutKey key{
      "terrain_viewer_pbr.bind_group_layout",
      {{.binding = 0, .visibility = WGPUShaderStage_Vertex | kFragment, .buffer = WGPUBufferBindingType_Uniform},
       {.binding = 1, .visibility = WGPUShaderStage_Vertex, .texture = WGPUTextureSampleType_UnfilterableFloat},
       {.binding = 2, .visibility = WGPUShaderStage_Vertex, .sampler = WGPUSamplerBindingType_NonFiltering},
       {.binding = 3, .visibility = kFragment, .texture = WGPUTextureSampleType_UnfilterableFloat},
       {.binding = 4, .visibility = kFragment, .texture = WGPUTextureSampleType_UnfilterableFloat},
       {.binding = 5, .visibility = kFragment, .texture = WGPUTextureSampleType_Float},
       {.binding = 6, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Filtering},
       {.binding = 7,
        .visibility = kFragment,
        .texture = WGPUTextureSampleType_Depth,
        .view_dimension = WGPUTextureViewDimension_2DArray},
       {.binding = 8, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Comparison},
       {.binding = 9,
        .visibility = kFragment,
        .texture = WGPUTextureSampleType_Float,
        .view_dimension = WGPUTextureViewDimension_2DArray},
       {.binding = 10, .visibility = kFragment, .sampler = WGPUSamplerBindingType_Filtering},
       {.binding = 11, .visibility = kFragment, .buffer = WGPUBufferBindingType_ReadOnlyStorage}}};
  auto layout = scene.cache->bind_group_layout(key);
  if (!layout) return layout.error().message;
  // The CSM uniforms chunk comes first, followed by a newline, so the main source can use its
  // declarations.
  auto module = scene.cache->shader_module(
      {"terrain_viewer_pbr.shader", std::string(shaders::source("shadows/csm_uniforms.chunk.wgsl")) + "\n" +
                                        std::string(shaders::source("viewer/terrain_viewer_pbr.main.wgsl"))});
  if (!module) return module.error().message;
  auto pipeline_layout = scene.cache->pipeline_layout({"terrain_viewer_pbr.pipeline_layout", {layout->get()}});
  if (!pipeline_layout) return pipeline_layout.error().message;
  auto pipeline = scene.cache->render_pipeline(terrain_grid_pipeline_key(
      "terrain_viewer_pbr.pipeline", pipeline_layout->get(), module->get(), color_format));
  if (!pipeline) return pipeline.error().message;
  scene.pbr_bind_group_layout = std::move(*layout);
  scene.pbr_pipeline = std::move(*pipeline);
  print_line(stdout, "[terrain] PBR pipeline initialized");
  return {};
}

}  // namespace mervane::viewer::terrain_scene
