/*
 * Builds and drives the point-cloud renderer. create_point_cloud_state takes the shader module,
 * bind group layout, pipeline layout and instanced pipeline from the shared cache. It also makes
 * two uniform buffers, each with a bind group, one per PointCloudTarget. point_cloud_view_proj
 * derives an orbit camera from the state's bounds, yaw, pitch and zoom. draw_point_cloud writes
 * the chosen slot's uniform block and records a draw of four strip vertices per point, reading the
 * instance buffer its caller filled.
 */
#include "viewer/pointcloud/state.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "shaders/registry.hpp"

namespace mervane::viewer::pointcloud {

namespace {

// The CPU copy of the uniform block that draw_point_cloud writes: a 64-byte matrix, then 8 + 4 + 4
// + 4 + 4 bytes (88), padded by 8 to 96, a multiple of 16.
struct Uniforms {
  Mat4 view_proj;
  float viewport_size[2];
  float point_size;
  uint32_t color_mode;
  uint32_t has_rgb;
  uint32_t has_intensity;
  uint32_t pad[2];
};
static_assert(sizeof(Uniforms) == 96);

// Maximum that ignores NaN (a NaN never wins against a number).
float nan_max(float a, float b) { return std::fmax(a, b); }

}  // namespace

// The max is taken before the min, so sizes below 0.5 become 0.5 and sizes above 50 become 50.
float clamp_point_size(float size) { return std::min(std::max(size, kMinPointSize), kMaxPointSize); }

PointColorMode parse_point_color_mode(const std::optional<std::string>& text) {
  if (!text) return PointColorMode::Elevation;
  std::string lower = *text;
  // Each char goes through unsigned char so that tolower never receives a negative value.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "rgb") return PointColorMode::Rgb;
  if (lower == "intensity") return PointColorMode::Intensity;
  return PointColorMode::Elevation;
}

Result<std::unique_ptr<PointCloudState>, std::string> create_point_cloud_state(gpu::PipelineCache& cache,
                                                                               WGPUDevice device,
                                                                               WGPUTextureFormat format) {
  auto module = cache.shader_module({"pointcloud.wgsl", std::string(shaders::source("viewer/pointcloud.sprite.wgsl"))});
  if (!module) return module.error().message;
  auto group = cache.bind_group_layout(
      {"PointCloud.BindGroupLayout",
       {{.binding = 0,
         .visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment,
         .buffer = WGPUBufferBindingType_Uniform}}});
  if (!group) return group.error().message;
  auto layout = cache.pipeline_layout({"PointCloud.PipelineLayout", {group->get()}});
  if (!layout) return layout.error().message;
  // Colour is blended over the target by the source alpha. Alpha becomes the source alpha plus the
  // destination alpha times one minus the source alpha.
  const gpu::BlendComponent alpha_over{WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha,
                                       WGPUBlendFactor_OneMinusSrcAlpha};
  const gpu::BlendComponent alpha_keep{WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
  auto pipeline = cache.render_pipeline(
      {.label = "PointCloud.Pipeline",
       .layout = layout->get(),
       .vertex_module = module->get(),
       .vertex_buffers = {{.stride = sizeof(PointInstance),
                           .step_mode = WGPUVertexStepMode_Instance,
                           .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                                          {WGPUVertexFormat_Float32, 12, 1},
                                          {WGPUVertexFormat_Float32x3, 16, 2},
                                          {WGPUVertexFormat_Float32, 28, 3},
                                          {WGPUVertexFormat_Float32, 32, 4}}}},
       .fragment_module = module->get(),
       .targets = {{.format = format, .blend = gpu::Blend{alpha_over, alpha_keep}}},
       .topology = WGPUPrimitiveTopology_TriangleStrip});
  if (!pipeline) return pipeline.error().message;
  auto state = std::make_unique<PointCloudState>();
  // Index 0 becomes the screen slot and index 1 the snapshot slot, matching PointCloudTarget's
  // values that draw_point_cloud uses as indices.
  for (size_t i = 0; i < 2; ++i) {
    const std::string suffix = i == 0 ? "" : ".Snapshot";
    auto uniforms = gpu::create_buffer(device, "PointCloud.Uniforms" + suffix, sizeof(Uniforms),
                                       WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    // An early return discards everything made so far, since the state is only a local unique_ptr
    // until it is returned.
    if (!uniforms) return uniforms.error().message;
    const WGPUBindGroupEntry entries[] = {gpu::buffer_binding(0, uniforms->get())};
    auto bind_group = gpu::create_bind_group(device, "PointCloud.BindGroup" + suffix, group->get(), entries);
    if (!bind_group) return bind_group.error().message;
    state->uniform_buffers[i] = std::move(*uniforms);
    state->bind_groups[i] = std::move(*bind_group);
  }
  state->pipeline = std::move(*pipeline);
  return state;
}

Mat4 point_cloud_view_proj(const PointCloudState& s, float aspect) {
  float radius = 0.0f;
  // The radius is the largest side of the box. fmax drops a NaN, so a NaN side cannot become the
  // radius; for example, bounds of -50..50 by -10..10 give 100.
  for (int i = 0; i < 3; ++i) radius = nan_max(radius, s.bounds_max[i] - s.bounds_min[i]);
  // The floor of 100 keeps a tiny cloud from putting the camera almost on the origin. A 40-unit
  // cloud still orbits at distance 200 at zoom 1.
  radius = std::max(radius, 100.0f);
  const float d = 2.0f * radius * s.zoom;
  // A spherical position: pitch raises the eye above the XZ plane and yaw turns it about Y. With
  // yaw = pitch = 0 the eye sits on +Z at distance d.
  const Vec3 eye{d * std::cos(s.pitch) * std::sin(s.yaw), d * std::sin(s.pitch), d * std::cos(s.pitch) * std::cos(s.yaw)};
  const Mat4 view = camera::view_matrix_look_at(eye, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  // 2.4142134 is 1 / tan(22.5 degrees), the focal length for a 45-degree vertical field of view.
  const float f = 2.4142134f;
  const float znear = 0.01f * radius, zfar = 10.0f * radius;
  const float r = zfar / (znear - zfar);
  // Read as columns, this maps view depth z = -znear to 0 and z = -zfar to 1. For the far plane,
  // r(znear - zfar) = zfar, then divided by w = zfar.
  const Mat4 proj{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, r, -1, 0, 0, znear * r, 0};
  return camera::mat4_mul(proj, view);
}

void draw_point_cloud(const PointCloudState& s, WGPURenderPassEncoder pass, WGPUQueue queue, const Mat4& view_proj,
                      float viewport_width, float viewport_height, PointCloudTarget target) {
  if (!s.drawable()) return;
  // The enum's value picks the uniform buffer and bind group created in that slot.
  const size_t slot = static_cast<size_t>(target);
  Uniforms u{};
  u.view_proj = view_proj;
  u.viewport_size[0] = viewport_width;
  u.viewport_size[1] = viewport_height;
  u.point_size = s.point_size;
  u.color_mode = static_cast<uint32_t>(s.color_mode);
  u.has_rgb = s.has_rgb ? 1 : 0;
  u.has_intensity = s.has_intensity ? 1 : 0;
  // The block goes through the queue, so each draw of a frame reads the values written for its own
  // target's buffer.
  gpu::write_buffer(queue, s.uniform_buffers[slot].get(), 0, &u, sizeof(u));
  wgpuRenderPassEncoderSetPipeline(pass, s.pipeline.get());
  wgpuRenderPassEncoderSetBindGroup(pass, 0, s.bind_groups[slot].get(), 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass, 0, s.instance_buffer.get(), 0, WGPU_WHOLE_SIZE);
  // Four vertices per instance make one triangle-strip quad per point, drawn for every point in
  // the instance buffer.
  wgpuRenderPassEncoderDraw(pass, 4, static_cast<uint32_t>(s.point_count), 0, 0);
}

}  // namespace mervane::viewer::pointcloud
