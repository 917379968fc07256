/*
 * Builds and records the G-buffer geometry pass. create_gbuffer_resources needs v.effects present:
 * it makes the camera buffer, the geometry layout and a pipeline writing the effects G-buffer's
 * normal, material and depth formats, then the composite pipeline, and the depth target last,
 * storing the other members only after that succeeded. Each frame, record_geometry_pass uploads
 * the model-view and projection matrices, and record_gbuffer_draw clears the three targets and
 * draws the mesh into them. The log-line helpers format the gate flags and mesh state for the
 * debug log.
 */
#include "viewer/main_loop/geometry/gbuffer.hpp"

#include <cmath>

#include "camera/matrix.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"
#include "util/format.hpp"
#include "viewer/debug_log.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/postfx/composite.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace mervane::viewer {

Mat4 frame_projection(float fov_deg, uint32_t width, uint32_t height, float znear, float zfar,
                      const taa::TaaJitter& jitter) {
  // 0.017453292 is pi/180, converting degrees to radians; f is the cotangent of half the vertical
  // field of view.
  const float fovy = fov_deg * 0.017453292f;
  const float f = std::cos(fovy / 2.0f) / std::sin(fovy / 2.0f);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  // With r = zfar / (znear - zfar), view depth -znear maps to clip z 0 and -zfar to clip z zfar
  // with w = zfar, giving depth 0 at near and 1 at far; the w row takes -z, so the camera looks
  // down -z.
  const float r = zfar / (znear - zfar);
  float tx = 0.0f, ty = 0.0f;
  // The offset is converted from pixels to NDC units by 2 / size: 0.5 px on a 1920-wide surface
  // gives about 0.00052. It enters through the z columns, scaled by r and r * znear.
  if (jitter.enabled) {
    tx = 2.0f * jitter.offset[0] / static_cast<float>(width);
    ty = 2.0f * jitter.offset[1] / static_cast<float>(height);
  }
  return {f / aspect, 0, 0, 0,  //
          0, f, 0, 0,           //
          r * tx, r * ty, r, -1,  //
          r * znear * tx, r * znear * ty, r * znear, 0};
}

// Compares exact elements, so a matrix that differs from identity only by rounding counts as not
// identity.
bool is_identity(const Mat4& m) { return m == mat4_identity(); }

// On failure, the viewer's previous depth texture and view are left in place.
gpu::Status create_gbuffer_depth(Viewer& v, uint32_t width, uint32_t height) {
  auto texture = gpu::create_texture(v.device.get(), {.label = "viewer.gbuf.z",
                                                      .width = width,
                                                      .height = height,
                                                      .format = WGPUTextureFormat_Depth32Float,
                                                      .usage = WGPUTextureUsage_TextureBinding |
                                                               WGPUTextureUsage_RenderAttachment});
  if (!texture) return texture.error();
  auto view = gpu::create_view(texture->get(), "viewer.gbuf.z.view");
  if (!view) return view.error();
  v.gbuf_depth_texture = std::move(*texture);
  v.gbuf_depth_view = std::move(*view);
  return {};
}

gpu::VertexBufferLayout mesh_vertex_layout() {
  // Four attributes at byte offsets 0, 12, 24 and 32 for shader locations 0 to 3: two float3 and
  // then two float2.
  return {.stride = sizeof(MeshVertex),
          .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                         {WGPUVertexFormat_Float32x3, 12, 1},
                         {WGPUVertexFormat_Float32x2, 24, 2},
                         {WGPUVertexFormat_Float32x2, 32, 3}}};
}

gpu::Status create_gbuffer_resources(Viewer& v) {
  gpu::PipelineCache& cache = *v.cache;
  // 128 bytes holds the two 4x4 float matrices that record_geometry_pass writes.
  auto camera = gpu::create_buffer(v.device.get(), "viewer.gbuf.cam", 128,
                                   WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  if (!camera) return camera.error();
  auto bgl = cache.bind_group_layout(
      {"viewer.gbuf.geom.bgl",
       {{.binding = 0, .visibility = WGPUShaderStage_Vertex, .buffer = WGPUBufferBindingType_Uniform},
        {.binding = 1, .visibility = WGPUShaderStage_Fragment, .texture = WGPUTextureSampleType_Float},
        {.binding = 2, .visibility = WGPUShaderStage_Fragment, .sampler = WGPUSamplerBindingType_Filtering}}});
  if (!bgl) return bgl.error();
  auto module = cache.shader_module({"viewer.gbuf.geom.shader", std::string(shaders::source("viewer/gbuf.geom.wgsl"))});
  if (!module) return module.error();
  auto layout = cache.pipeline_layout({"viewer.gbuf.geom.pl", {bgl->get()}});
  if (!layout) return layout.error();
  // This dereferences v.effects, so the effects manager must exist before this runs.
  const screen_space::GBufferConfig& g = v.effects->gbuffer.config;
  auto pipeline = cache.render_pipeline(
      {.label = "viewer.gbuf.geom.pipeline",
       .layout = layout->get(),
       .vertex_module = module->get(),
       .vertex_buffers = {mesh_vertex_layout()},
       .fragment_module = module->get(),
       .targets = {{.format = g.normal_format}, {.format = g.material_format}, {.format = g.depth_format}},
       .cull_mode = WGPUCullMode_Back,
       .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float}});
  if (!pipeline) return pipeline.error();
  auto comp = create_composite_pipeline(cache, v.surface_config.format);
  if (!comp) return comp.error();
  if (auto s = create_gbuffer_depth(v, v.surface_config.width, v.surface_config.height); !s) return s;

  v.gbuf_camera_buffer = std::move(*camera);
  v.geom_bind_group_layout = std::move(*bgl);
  v.gbuf_geom_pipeline = std::move(*pipeline);
  v.comp_bgl = std::move(comp->first);
  v.comp_pipeline = std::move(comp->second);
  return {};
}

std::string gate_flags_text(const bool flags[6]) {
  using fmt::boolean;
  return std::string("gi=") + boolean(flags[0]) + " pipe=" + boolean(flags[1]) + " cam=" + boolean(flags[2]) +
         " vb=" + boolean(flags[3]) + " z=" + boolean(flags[4]) + " bgl=" + boolean(flags[5]);
}

// Built only when a snapshot is requested; the flag order matches pack_render_gate's byte order.
std::string gate_log_line(const Viewer& v, const bool flags[6]) {
  return "[D1-GATE] frame=" + std::to_string(v.frame_count) + " " + gate_flags_text(flags) +
         " idx_cnt=" + std::to_string(v.mesh_index_count) +
         " transform_identity=" + fmt::boolean(is_identity(v.mesh_model));
}

std::string geometry_log_line(const Viewer& v) {
  return "[D1-GEOM] frame=" + std::to_string(v.frame_count) +
         " transform_identity=" + fmt::boolean(is_identity(v.mesh_model)) +
         " index_count=" + std::to_string(v.mesh_index_count) + " trans=[" + fixed3(v.mesh_translation) +
         "] scale=[" + fixed3(v.mesh_scale) + "]";
}

void record_gbuffer_draw(Viewer& v, WGPUCommandEncoder encoder, const char* label) {
  const screen_space::GBuffer& g = v.effects->gbuffer;
  // Each of the three targets is cleared to (0, 0, 0, 1) on every draw, and depth to 1.0, the far
  // value of frame_projection.
  WGPURenderPassColorAttachment colors[3] = {};
  const WGPUTextureView targets[3] = {g.normal_view.get(), g.material_view.get(), g.depth_view.get()};
  for (int i = 0; i < 3; ++i) {
    colors[i].view = targets[i];
    colors[i].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colors[i].loadOp = WGPULoadOp_Clear;
    colors[i].storeOp = WGPUStoreOp_Store;
    colors[i].clearValue = {0.0, 0.0, 0.0, 1.0};
  }
  WGPURenderPassDepthStencilAttachment depth{};
  depth.view = v.gbuf_depth_view.get();
  depth.depthLoadOp = WGPULoadOp_Clear;
  depth.depthStoreOp = WGPUStoreOp_Store;
  depth.depthClearValue = 1.0f;
  WGPURenderPassDescriptor pd{};
  pd.label = {label, WGPU_STRLEN};
  pd.colorAttachmentCount = 3;
  pd.colorAttachments = colors;
  pd.depthStencilAttachment = &depth;
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
  wgpuRenderPassEncoderSetPipeline(pass.get(), v.gbuf_geom_pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, v.geom_bind_group_runtime.get(), 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, v.mesh_vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  // Without an index buffer the mesh is drawn unindexed, with mesh_index_count used as the vertex
  // count.
  if (v.mesh_index_buffer) {
    wgpuRenderPassEncoderSetIndexBuffer(pass.get(), v.mesh_index_buffer.get(), WGPUIndexFormat_Uint32, 0,
                                        WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), v.mesh_index_count, 1, 0, 0, 0);
  } else {
    wgpuRenderPassEncoderDraw(pass.get(), v.mesh_index_count, 1, 0, 0);
  }
  wgpuRenderPassEncoderEnd(pass.get());
}

void record_geometry_pass(Viewer& v, WGPUCommandEncoder encoder, const Mat4& proj, const Mat4& view) {
  // Logged only on frames that carry a snapshot request.
  if (v.snapshot_request) append_debug_log(geometry_log_line(v));
  // The vertex buffer is untransformed: the model matrix is applied here once.
  const Mat4 block[2] = {camera::mat4_mul(view, v.mesh_model), proj};
  // Model-view comes first and projection second, filling the 128-byte camera buffer.
  gpu::write_buffer(v.queue.get(), v.gbuf_camera_buffer.get(), 0, block, sizeof(block));
  record_gbuffer_draw(v, encoder, "viewer.geom");
}

}  // namespace mervane::viewer
