/*
 * Builds the per-frame camera and uniform data for the terrain passes and records the main pass.
 * terrain_camera turns the viewer parameters into world extents, a vertical scale, an orbit eye
 * and a view-projection matrix. terrain_uniforms packs that CameraBlock into the GPU block, and
 * record_terrain_pass draws with it. ensure_depth_target keeps one depth texture on the scene and
 * re-creates it only on a size change; it must succeed before a pass uses scene.depth_view.
 */
#include "viewer/terrain/frame/helpers.hpp"

#include <algorithm>
#include <cmath>

#include "camera/camera.hpp"
#include "camera/matrix.hpp"
#include "gpu/resources.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

namespace {
// π / 180, degrees to radians.
constexpr float kDeg = 0.017453292f;
}

CameraBlock terrain_camera(const TerrainViewerParams& p, uint32_t raster_width, uint32_t raster_height,
                           float min_height, float max_height, uint32_t width, uint32_t height, bool pbr_active,
                           const std::optional<std::array<float, 2>>& jitter) {
  CameraBlock c;
  // The longer raster side: 2000x1000 gives 2000.
  c.terrain_width = static_cast<float>(std::max(raster_width, raster_height));
  c.extent_x = static_cast<float>(raster_width);
  c.extent_z = static_cast<float>(raster_height);
  c.h_range = max_height - min_height;
  // Both branches give height_extent = zscale * h_range (width ≥ 1) and differ only in z_param.
  // zscale 2, h_range 500, width 2000 gives z_param 500 here, 2 in the PBR branch, and extent 1000
  // in both.
  if (pbr_active) {
    c.z_param = p.zscale;
    c.height_extent = p.zscale * c.h_range;
  } else {
    c.z_param = p.zscale * c.h_range * 1000.0f / std::max(c.terrain_width, 1.0f);
    c.height_extent = c.z_param * c.terrain_width * 0.001f;
  }
  // Looks at the centre of the terrain's box.
  c.target = {c.extent_x / 2, c.height_extent / 2, c.extent_z / 2};
  // theta is measured from +Y, so 0 puts the eye straight above; phi turns it in the XZ plane.
  const float theta = p.theta * kDeg, phi = p.phi * kDeg;
  c.eye = {c.target.x + p.radius * std::sin(theta) * std::cos(phi), c.target.y + p.radius * std::cos(theta),
           c.target.z + p.radius * std::sin(theta) * std::sin(phi)};
  const Mat4 view = camera::view_matrix_look_at(c.eye, c.target, {0, 1, 0});
  // Near 1, far ten orbit radii, in WebGPU's 0..1 depth convention.
  Mat4 proj = camera::perspective(p.fov, static_cast<float>(width) / static_cast<float>(height), 1.0f,
                                  10.0f * p.radius, camera::ClipSpace::Wgpu);
  if (jitter) {
    Mat4 j = mat4_identity();
    // NDC spans 2 across the target, so a pixel shift becomes 2 * jitter / size: 0.5 px on 1920 is
    // about 0.00052.
    at(j, 0, 2) = 2.0f * (*jitter)[0] / static_cast<float>(width);
    at(j, 1, 2) = 2.0f * (*jitter)[1] / static_cast<float>(height);
    proj = camera::mat4_mul(j, proj);
  }
  c.view_proj = camera::mat4_mul(proj, view);
  const float a = p.sun_azimuth * kDeg, e = p.sun_elevation * kDeg;
  // Azimuth 0 points along +Z and 90° along +X; elevation 90° is straight up.
  c.sun_dir = camera::vnormalize({std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a)});
  return c;
}

TerrainUniforms terrain_uniforms(const CameraBlock& c, const TerrainViewerParams& p, float min_height) {
  return {.view_proj = c.view_proj,
          .sun_dir = {c.sun_dir.x, c.sun_dir.y, c.sun_dir.z, 0.0f},
          .terrain_params = {min_height, c.h_range, c.terrain_width, c.z_param},
          .lighting = {p.sun_intensity, p.ambient, p.shadow, p.water_level},
          .background = {p.background[0], p.background[1], p.background[2], 0.0f},
          .water_color = {p.water_color[0], p.water_color[1], p.water_color[2], 0.0f}};
}

TerrainUniforms initial_terrain_uniforms(float min_height, float max_height, uint32_t terrain_width) {
  return {.view_proj = mat4_identity(),
          .sun_dir = {0.5f, 0.8f, 0.3f, 0.0f},
          .terrain_params = {min_height, max_height - min_height, static_cast<float>(terrain_width), 1.0f},
          .lighting = {1.0f, 0.3f, 0.5f, -999999.0f},
          .background = {0.5f, 0.7f, 0.9f, 0.0f},
          .water_color = {0.2f, 0.4f, 0.6f, 0.0f}};
}

Result<void, std::string> ensure_depth_target(ViewerTerrainScene& scene, uint32_t width, uint32_t height) {
  // The existing target is kept when the size matches.
  if (scene.depth_texture && scene.depth_width == width && scene.depth_height == height) return {};
  auto texture = gpu::create_texture(scene.device.get(),
                                     {.label = "terrain_viewer.depth",
                                      .width = width,
                                      .height = height,
                                      .format = WGPUTextureFormat_Depth32Float,
                                      .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment});
  if (!texture) return texture.error().message;
  auto view = gpu::create_view(texture->get(), "terrain_viewer.depth_view");
  if (!view) return view.error().message;
  // The scene is updated only after both creations succeed, so a failure leaves the previous
  // target and size in place.
  scene.depth_texture = std::move(*texture);
  scene.depth_view = std::move(*view);
  scene.depth_width = width;
  scene.depth_height = height;
  return {};
}

}  // namespace mervane::viewer::terrain_scene

namespace mervane::viewer::terrain_scene {

void record_terrain_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView color, WGPUTextureView depth,
                         const TerrainViewerParams& params, WGPURenderPipeline pipeline, WGPUBindGroup group,
                         const ViewerTerrainData& terrain) {
  WGPURenderPassColorAttachment ca{};
  ca.view = color;
  ca.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  ca.loadOp = WGPULoadOp_Clear;
  ca.storeOp = WGPUStoreOp_Store;
  ca.clearValue = {params.background[0], params.background[1], params.background[2], 1.0};
  WGPURenderPassDepthStencilAttachment da{};
  da.view = depth;
  da.depthLoadOp = WGPULoadOp_Clear;
  da.depthStoreOp = WGPUStoreOp_Store;
  da.depthClearValue = 1.0f;
  WGPURenderPassDescriptor pd{};
  pd.label = {label, WGPU_STRLEN};
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &ca;
  pd.depthStencilAttachment = &da;
  // The wrapper owns the pass handle; End below must come before it is released.
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
  wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, terrain.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(pass.get(), terrain.index_buffer.get(), WGPUIndexFormat_Uint32, 0,
                                      WGPU_WHOLE_SIZE);
  // With no indices the pass still clears both targets.
  if (terrain.index_count > 0) wgpuRenderPassEncoderDrawIndexed(pass.get(), terrain.index_count, 1, 0, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
}

}  // namespace mervane::viewer::terrain_scene
