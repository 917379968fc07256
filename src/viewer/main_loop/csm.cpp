/*
 * Builds and drives the viewer's cascaded shadow map. create_viewer_csm makes the optional
 * depth-only pipeline, the four-layer depth texture with per-layer and array views, a comparison
 * sampler and the uniform buffer. Each stored object is moved into the viewer only after all of
 * its creation steps have succeeded. update_cascades refits the cascades to the camera, keeps
 * their matrices in v.csm and uploads the block. record_shadow_depth_passes then draws with
 * whatever matrices the last update stored.
 */
#include "viewer/main_loop/csm.hpp"

#include <string>

#include "camera/matrix.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "shadows/csm_config.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/geometry/gbuffer.hpp"
#include "viewer/print_line.hpp"

namespace mervane::viewer {
namespace {

// Any failure returns at once and leaves v.csm untouched, since nothing is moved into it until the
// last camera buffer exists.
gpu::Status create_depth_pass(Viewer& v) {
  gpu::PipelineCache& cache = *v.cache;
  auto module = cache.shader_module({"viewer.csm.depth.shader", std::string(shaders::source("viewer/csm.depth.wgsl"))});
  if (!module) return module.error();
  auto bgl = cache.bind_group_layout(
      {"viewer.csm.depth.bgl",
       {{.binding = 0, .visibility = WGPUShaderStage_Vertex, .buffer = WGPUBufferBindingType_Uniform}}});
  if (!bgl) return bgl.error();
  auto layout = cache.pipeline_layout({"viewer.csm.depth.pl", {bgl->get()}});
  if (!layout) return layout.error();
  // No fragment stage and no colour target, so the pass writes depth only, in the maps'
  // Depth32Float format.
  auto pipeline = cache.render_pipeline({.label = "viewer.csm.depth.pipeline",
                                         .layout = layout->get(),
                                         .vertex_module = module->get(),
                                         .vertex_buffers = {mesh_vertex_layout()},
                                         .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float,
                                                                  .compare = WGPUCompareFunction_LessEqual}});
  if (!pipeline) return pipeline.error();
  std::array<gpu::Buffer, kViewerCascadeCount> cameras;
  for (gpu::Buffer& b : cameras) {
    // Each buffer holds one Mat4, the cascade's light projection times the mesh model matrix.
    auto made = gpu::create_buffer(v.device.get(), "viewer.csm.depth.camera", sizeof(Mat4),
                                   WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    if (!made) return made.error();
    b = std::move(*made);
  }
  v.csm.depth_bgl = std::move(*bgl);
  v.csm.depth_pipeline = std::move(*pipeline);
  v.csm.depth_cameras = std::move(cameras);
  return {};
}

}  // namespace

gpu::Status create_viewer_csm(Viewer& v) {
  // Without an effects manager the depth pass is skipped, but the maps, sampler and uniforms are
  // still made, and record_shadow_depth_passes returns false.
  if (v.effects) {
    if (auto s = create_depth_pass(v); !s) return s;
  }
  auto maps = gpu::create_texture(v.device.get(), {.label = "CSM Shadow Maps",
                                                   .width = kViewerShadowMapSize,
                                                   .height = kViewerShadowMapSize,
                                                   .depth_or_layers = kViewerCascadeCount,
                                                   .format = WGPUTextureFormat_Depth32Float,
                                                   // Copy source: read back by the tests.
                                                   .usage = WGPUTextureUsage_RenderAttachment |
                                                            WGPUTextureUsage_TextureBinding |
                                                            WGPUTextureUsage_CopySrc});
  if (!maps) return maps.error();
  for (uint32_t i = 0; i < kViewerCascadeCount; ++i) {
    // One 2D view per layer serves as that cascade's depth target; the array view below covers all
    // four layers for sampling.
    auto view = gpu::create_view(maps->get(), "CSM Shadow Map Cascade " + std::to_string(i),
                                 {.dimension = WGPUTextureViewDimension_2D, .base_layer = i, .layer_count = 1});
    if (!view) return view.error();
    v.csm.cascade_views[i] = std::move(*view);
  }
  auto array = gpu::create_view(maps->get(), "CSM Shadow Map Array",
                                {.dimension = WGPUTextureViewDimension_2DArray, .layer_count = kViewerCascadeCount});
  if (!array) return array.error();
  auto sampler = v.cache->sampler({.label = "CSM Shadow Sampler",
                                   .mag_filter = WGPUFilterMode_Linear,
                                   .min_filter = WGPUFilterMode_Linear,
                                   .compare = WGPUCompareFunction_LessEqual});
  if (!sampler) return sampler.error();
  auto uniforms = gpu::create_buffer(v.device.get(), "CSM Uniforms", sizeof(ViewerCsmUniforms),
                                     WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!uniforms) return uniforms.error();
  v.csm.shadow_maps = std::move(*maps);
  v.csm.array_view = std::move(*array);
  v.csm.sampler = std::move(*sampler);
  v.csm.uniforms = std::move(*uniforms);
  v.csm.cascades = {};
  // The debug mode is read from the environment once, here, and passed into every later fit.
  v.csm.debug_mode = shadows::shadow_debug_mode_from_env();
  return {};
}

void update_cascades(Viewer& v) {
  // Does nothing until create_viewer_csm has made the uniform buffer.
  if (!v.csm.uniforms) return;
  const float aspect = static_cast<float>(v.surface_config.width) / static_cast<float>(v.surface_config.height);
  const ViewerCsmUniforms u = fit_viewer_cascades(
      {.fov_deg = v.config.fov_deg, .aspect = aspect, .znear = v.config.znear, .zfar = v.config.zfar,
       .view = camera_view_matrix(v.camera)},
      v.csm.debug_mode);
  // The depth passes read the cascade matrices from here, not from the uploaded buffer.
  v.csm.cascades = u.cascades;
  gpu::write_buffer(v.queue.get(), v.csm.uniforms.get(), 0, &u, sizeof(u));
}

bool record_shadow_depth_passes(Viewer& v, WGPUCommandEncoder encoder) {
  if (!v.csm.depth_pipeline || !v.mesh_vertex_buffer || !v.csm.shadow_maps) return false;
  for (uint32_t i = 0; i < kViewerCascadeCount; ++i) {
    const WGPUBuffer camera = v.csm.depth_cameras[i].get();
    // Premultiplying the model matrix lets the depth shader take mesh-space positions with a
    // single matrix.
    const Mat4 m = camera::mat4_mul(v.csm.cascades[i].light_projection, v.mesh_model);
    gpu::write_buffer(v.queue.get(), camera, 0, &m, sizeof(m));
    const WGPUBindGroupEntry e = gpu::buffer_binding(0, camera);
    // A new bind group is made for each cascade on every call. On failure the function returns
    // false, and passes already recorded for earlier cascades stay in the encoder.
    auto group = gpu::create_bind_group(v.device.get(), "viewer.csm.depth.bg", v.csm.depth_bgl.get(), {&e, 1});
    if (!group) {
      print_line(stderr, "[viewer] device error: " + group.error().message);
      return false;
    }
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = v.csm.cascade_views[i].get();
    // Cleared to 1.0, the far value, so under LessEqual any drawn fragment replaces an empty
    // texel.
    depth.depthLoadOp = WGPULoadOp_Clear;
    depth.depthStoreOp = WGPUStoreOp_Store;
    depth.depthClearValue = 1.0f;
    WGPURenderPassDescriptor pd{};
    pd.label = {"viewer.csm.depth", WGPU_STRLEN};
    pd.depthStencilAttachment = &depth;
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
    wgpuRenderPassEncoderSetPipeline(pass.get(), v.csm.depth_pipeline.get());
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group->get(), 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, v.mesh_vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
    // With an index buffer, mesh_index_count 32-bit indices are drawn; without one, the same count
    // is drawn as plain vertices.
    if (v.mesh_index_buffer) {
      wgpuRenderPassEncoderSetIndexBuffer(pass.get(), v.mesh_index_buffer.get(), WGPUIndexFormat_Uint32, 0,
                                          WGPU_WHOLE_SIZE);
      wgpuRenderPassEncoderDrawIndexed(pass.get(), v.mesh_index_count, 1, 0, 0, 0);
    } else {
      wgpuRenderPassEncoderDraw(pass.get(), v.mesh_index_count, 1, 0, 0);
    }
    wgpuRenderPassEncoderEnd(pass.get());
  }
  return true;
}

}  // namespace mervane::viewer
