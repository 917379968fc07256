/*
 * Helpers for the screen-space tests that move data between CPU arrays and GPU textures. Uploads
 * land in a sampled source texture, and a full-screen triangle then copies it texel by texel with
 * `textureLoad` into a depth attachment or the G-buffer's colour targets. Readback runs a compute
 * pass into a storage buffer and copies that into a mappable buffer. Every pipeline comes from the
 * caller's `PipelineCache`, and each helper submits and waits for the device to idle, so results
 * are ready on return. The scene builders ray-cast simple geometry into CPU-side G-buffer contents
 * in the test camera's view space.
 */
#include "screen_space_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gpu/device.hpp"
#include "gpu/error_scope.hpp"
#include "gpu/bind_entries.hpp"
#include "gpu/resources.hpp"

namespace mervane::screen_space_test {
namespace {

// One invocation per texel in 8x8 groups. The bounds test drops invocations past the texture edge,
// because the dispatch rounds up. Texels are stored row-major at `y * width + x`.
constexpr const char* kReadWgsl = R"(
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var<storage, read_write> dst: array<vec4<f32>>;
@compute @workgroup_size(8, 8, 1)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
  let dims = textureDimensions(src, 0);
  if (gid.x >= dims.x || gid.y >= dims.y) { return; }
  dst[gid.y * dims.x + gid.x] = textureLoad(src, vec2<i32>(gid.xy), 0);
}
)";

// `vs_main` builds one triangle from the vertex index alone. Vertex 0 is (-1,-1), vertex 1 is
// (3,-1) and vertex 2 is (-1,3), which covers the whole viewport. Each fragment loads the source
// texel at its own pixel position, so sources and targets must share dimensions. `fs_depth` writes
// the red channel as the fragment depth.
constexpr const char* kFillWgsl = R"(
@group(0) @binding(0) var src_depth: texture_2d<f32>;
@group(0) @binding(1) var src_normal: texture_2d<f32>;
@group(0) @binding(2) var src_material: texture_2d<f32>;
@group(0) @binding(3) var src_velocity: texture_2d<f32>;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  let x = f32((i << 1u) & 2u) * 2.0 - 1.0;
  let y = f32(i & 2u) * 2.0 - 1.0;
  return vec4<f32>(x, y, 0.0, 1.0);
}

struct GBufferOut {
  @location(0) depth: vec4<f32>,
  @location(1) normal: vec4<f32>,
  @location(2) material: vec4<f32>,
  @location(3) velocity: vec4<f32>,
}

@fragment
fn fs_gbuffer(@builtin(position) pos: vec4<f32>) -> GBufferOut {
  let p = vec2<i32>(pos.xy);
  var out: GBufferOut;
  out.depth = textureLoad(src_depth, p, 0);
  out.normal = textureLoad(src_normal, p, 0);
  out.material = textureLoad(src_material, p, 0);
  out.velocity = textureLoad(src_velocity, p, 0);
  return out;
}

@fragment
fn fs_depth(@builtin(position) pos: vec4<f32>) -> @builtin(frag_depth) f32 {
  return textureLoad(src_depth, vec2<i32>(pos.xy), 0).r;
}
)";

// A failed call records a non-fatal test failure with its message and returns a
// default-constructed `T`, so the test keeps running.
template <class T>
T must(gpu::Expected<T> r) {
  if (!r) ADD_FAILURE() << r.error().message;
  return r ? std::move(r).value() : T();
}

// The texture gets copy-destination and binding usage, and it is filled with tightly packed rows.
// For example, a 4x2 RGBA32Float source has 16-byte texels, so rows are 64 bytes and the upload is
// 128 bytes.
gpu::Texture upload(WGPUDevice device, WGPUQueue queue, WGPUTextureFormat format, uint32_t w, uint32_t h,
                    const void* data, uint32_t texel_size) {
  gpu::Texture t = must(gpu::create_texture(device, {.label = "test-source", .width = w, .height = h,
                                                     .format = format,
                                                     .usage = WGPUTextureUsage_CopyDst |
                                                              WGPUTextureUsage_TextureBinding}));
  auto ok = gpu::write_texture_2d(device, queue, t.get(), data, size_t(w) * h * texel_size, w * texel_size, w, h);
  EXPECT_TRUE(ok);
  return t;
}

gpu::TextureView view_of(const gpu::Texture& t) { return must(gpu::create_view(t.get(), "test-view")); }

// Records a single pass with the given attachments and draws the 3-vertex full-screen triangle.
// The pass is ended and its encoder released before the command encoder is moved into `submit`.
// Waiting for idle leaves the targets written when the function returns.
void render_fullscreen(gpu::PipelineCache& cache, WGPUQueue queue, WGPURenderPipeline pipeline,
                       WGPUBindGroup group, std::span<const WGPURenderPassColorAttachment> colors,
                       const WGPURenderPassDepthStencilAttachment* depth) {
  WGPUDevice device = cache.device().get();
  gpu::CommandEncoder encoder = must(gpu::create_command_encoder(device, "test-fill"));
  WGPURenderPassDescriptor desc{};
  desc.colorAttachmentCount = colors.size();
  desc.colorAttachments = colors.data();
  desc.depthStencilAttachment = depth;
  gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder.get(), &desc));
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, group, 0, nullptr);
  wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
  wgpuRenderPassEncoderEnd(pass.get());
  pass.reset();
  auto sent = gpu::submit(device, queue, std::move(encoder));
  EXPECT_TRUE(sent) << (sent ? "" : sent.error().message);
  gpu::wait_idle(device);
}

// A fragment-visible, unfilterable-float texture binding. That matches the 32-bit float sources,
// which are read only with `textureLoad`.
gpu::LayoutEntry fill_entry(uint32_t binding) {
  return {.binding = binding,
          .visibility = WGPUShaderStage_Fragment,
          .texture = WGPUTextureSampleType_UnfilterableFloat};
}

}  // namespace

std::vector<Texel> read_texels(gpu::PipelineCache& cache, WGPUQueue queue, WGPUTextureView view, uint32_t width,
                               uint32_t height) {
  WGPUDevice device = cache.device().get();
  auto module = must(cache.shader_module({"test.read_texels", kReadWgsl}));
  auto group_layout = must(cache.bind_group_layout(
      {"test.read_texels",
       {{.binding = 0, .visibility = WGPUShaderStage_Compute, .texture = WGPUTextureSampleType_UnfilterableFloat},
        {.binding = 1, .visibility = WGPUShaderStage_Compute, .buffer = WGPUBufferBindingType_Storage}}}));
  auto layout = must(cache.pipeline_layout({"test.read_texels", {group_layout.get()}}));
  auto pipeline = must(cache.compute_pipeline(
      {.label = "test.read_texels", .layout = layout.get(), .module = module.get(), .entry = "main"}));
  // For example, 5x3 texels of 16 bytes each give 240 bytes, the same for both buffers.
  const uint64_t size = uint64_t(width) * height * sizeof(Texel);
  auto storage = must(gpu::create_buffer(device, "test.texels", size,
                                         WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc));
  // The storage buffer has no map usage, so the result is copied into this map-readable buffer.
  auto staging = must(gpu::create_buffer(device, "test.texels.staging", size,
                                         WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst));
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, view), gpu::buffer_binding(1, storage.get())};
  auto group = must(gpu::create_bind_group(device, "test.read_texels", group_layout.get(), entries));
  gpu::CommandEncoder encoder = must(gpu::create_command_encoder(device, "test.read_texels"));
  {
    WGPUComputePassDescriptor desc{};
    gpu::ComputePassEncoder pass(wgpuCommandEncoderBeginComputePass(encoder.get(), &desc));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    // The group counts round up. A width of 5 gives (5 + 7) / 8 = 1 group, and the shader's bounds
    // test skips the unused invocations.
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), (width + 7) / 8, (height + 7) / 8, 1);
    wgpuComputePassEncoderEnd(pass.get());
  }
  wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), storage.get(), 0, staging.get(), 0, size);
  auto sent = gpu::submit(device, queue, std::move(encoder));
  EXPECT_TRUE(sent) << (sent ? "" : sent.error().message);
  gpu::wait_idle(device);
  std::vector<Texel> texels(size_t(width) * height);
  gpu::MapOutcome mapped = gpu::map_buffer(device, staging.get(), WGPUMapMode_Read, 0, size);
  EXPECT_TRUE(mapped.ok()) << mapped.message;
  // If mapping fails, the caller gets zero-filled texels of the right count.
  if (!mapped.ok()) return texels;
  std::memcpy(texels.data(), wgpuBufferGetConstMappedRange(staging.get(), 0, size), size);
  wgpuBufferUnmap(staging.get());
  return texels;
}

std::vector<float> read_red(gpu::PipelineCache& cache, WGPUQueue queue, WGPUTextureView view, uint32_t width,
                            uint32_t height) {
  std::vector<float> red;
  // Full texels are read back and all but channel 0 are dropped.
  for (const Texel& t : read_texels(cache, queue, view, width, height)) red.push_back(t[0]);
  return red;
}

DepthAttachment make_depth(gpu::PipelineCache& cache, WGPUQueue queue, uint32_t width, uint32_t height,
                           const std::vector<float>& depth) {
  WGPUDevice device = cache.device().get();
  // Depth values are uploaded as an R32Float source, 4 bytes per texel, because they reach the
  // Depth32Float target only through the `fs_depth` draw.
  gpu::Texture source = upload(device, queue, WGPUTextureFormat_R32Float, width, height, depth.data(), 4);
  gpu::TextureView source_view = view_of(source);
  DepthAttachment out;
  out.texture = must(gpu::create_texture(device, {.label = "test-depth", .width = width, .height = height,
                                                  .format = WGPUTextureFormat_Depth32Float,
                                                  .usage = WGPUTextureUsage_RenderAttachment |
                                                           WGPUTextureUsage_TextureBinding}));
  out.view = view_of(out.texture);

  auto module = must(cache.shader_module({"test.fill", kFillWgsl}));
  auto group_layout = must(cache.bind_group_layout({"test.fill.depth", {fill_entry(0)}}));
  auto layout = must(cache.pipeline_layout({"test.fill.depth", {group_layout.get()}}));
  // The compare function Always lets every fragment store its depth whatever the target held
  // before.
  auto pipeline = must(cache.render_pipeline({.label = "test.fill.depth",
                                              .layout = layout.get(),
                                              .vertex_module = module.get(),
                                              .fragment_module = module.get(),
                                              .fragment_entry = "fs_depth",
                                              .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float,
                                                                       .compare = WGPUCompareFunction_Always}}));
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, source_view.get())};
  auto group = must(gpu::create_bind_group(device, "test.fill.depth", group_layout.get(), entries));
  WGPURenderPassDepthStencilAttachment attachment{};
  attachment.view = out.view.get();
  attachment.depthLoadOp = WGPULoadOp_Clear;
  attachment.depthStoreOp = WGPUStoreOp_Store;
  // The target is cleared to 1.0, and then the full-screen draw overwrites every pixel.
  attachment.depthClearValue = 1.0f;
  render_fullscreen(cache, queue, pipeline.get(), group.get(), {}, &attachment);
  return out;
}

void fill_gbuffer(gpu::PipelineCache& cache, WGPUQueue queue, const screen_space::GBuffer& g,
                  const GBufferContents& c) {
  WGPUDevice device = cache.device().get();
  const uint32_t w = c.width, h = c.height;
  const size_t n = size_t(w) * h;
  std::vector<Texel> normal(n), velocity(n);
  for (size_t i = 0; i < n; ++i) {
    // Each normal component is mapped from [-1, 1] to [0, 1]. For example, (0, 0, 1) becomes (0.5,
    // 0.5, 1.0), and the fourth channel is 0.5.
    normal[i] = {c.normal[i][0] * 0.5f + 0.5f, c.normal[i][1] * 0.5f + 0.5f, c.normal[i][2] * 0.5f + 0.5f, 0.5f};
    // Velocity is padded to four channels with zeros to match the RGBA32Float upload.
    velocity[i] = {c.velocity[i][0], c.velocity[i][1], 0.0f, 0.0f};
  }
  constexpr WGPUTextureFormat kVec4 = WGPUTextureFormat_RGBA32Float;
  // Depth keeps one float per texel (4 bytes), and the other three sources use four floats (16
  // bytes).
  gpu::Texture sources[] = {upload(device, queue, WGPUTextureFormat_R32Float, w, h, c.depth.data(), 4),
                            upload(device, queue, kVec4, w, h, normal.data(), 16),
                            upload(device, queue, kVec4, w, h, c.material.data(), 16),
                            upload(device, queue, kVec4, w, h, velocity.data(), 16)};
  gpu::TextureView views[4];
  for (int i = 0; i < 4; ++i) views[i] = view_of(sources[i]);

  auto module = must(cache.shader_module({"test.fill", kFillWgsl}));
  auto group_layout = must(cache.bind_group_layout(
      {"test.fill.gbuffer", {fill_entry(0), fill_entry(1), fill_entry(2), fill_entry(3)}}));
  auto layout = must(cache.pipeline_layout({"test.fill.gbuffer", {group_layout.get()}}));
  const screen_space::GBufferConfig& f = g.config;
  // The targets take the G-buffer's configured formats, so the draw converts the float sources
  // into whatever those formats are. Depth is written as an ordinary colour target here.
  auto pipeline = must(cache.render_pipeline(
      {.label = "test.fill.gbuffer",
       .layout = layout.get(),
       .vertex_module = module.get(),
       .fragment_module = module.get(),
       .fragment_entry = "fs_gbuffer",
       .targets = {{.format = f.depth_format}, {.format = f.normal_format}, {.format = f.material_format},
                   {.format = f.velocity_format}}}));
  const WGPUBindGroupEntry entries[] = {gpu::view_binding(0, views[0].get()), gpu::view_binding(1, views[1].get()),
                                        gpu::view_binding(2, views[2].get()), gpu::view_binding(3, views[3].get())};
  auto group = must(gpu::create_bind_group(device, "test.fill.gbuffer", group_layout.get(), entries));
  WGPURenderPassColorAttachment colors[4]{};
  const WGPUTextureView targets[] = {g.depth_view.get(), g.normal_view.get(), g.material_view.get(),
                                     g.velocity_view.get()};
  for (int i = 0; i < 4; ++i) {
    colors[i].view = targets[i];
    // The targets are 2-D, so no depth slice applies.
    colors[i].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colors[i].loadOp = WGPULoadOp_Clear;
    colors[i].storeOp = WGPUStoreOp_Store;
  }
  render_fullscreen(cache, queue, pipeline.get(), group.get(), colors, nullptr);
}

screen_space::CameraParams test_camera(uint32_t width, uint32_t height) {
  screen_space::CameraParams c;
  const float near = 0.1f, far = 100.0f;
  Mat4 p{};
  at(p, 0, 0) = 1.0f;
  at(p, 1, 1) = 1.0f;
  // Assume entry (3,2) yields w = -z, with near 0.1 and far 100. View z = -0.1 then maps to depth
  // (-1.001 * -0.1 - 0.1001) / 0.1 = 0, and z = -100 maps to 1.
  at(p, 2, 2) = far / (near - far);
  at(p, 2, 3) = near * far / (near - far);
  at(p, 3, 2) = -1.0f;
  c.proj_matrix = p;
  c.inv_proj_matrix = mat4_inverse(p);
  // The previous view-projection is the same matrix as this frame's projection.
  c.prev_view_proj_matrix = p;
  return c;
}

namespace {

// Depth 0 marks pixels where nothing was hit. Every pixel starts with normal +z, one shared
// material colour and zero velocity.
GBufferContents empty_contents(uint32_t width, uint32_t height) {
  GBufferContents c;
  c.width = width;
  c.height = height;
  const size_t n = size_t(width) * height;
  c.depth.assign(n, 0.0f);
  c.normal.assign(n, {0.0f, 0.0f, 1.0f});
  c.material.assign(n, {0.8f, 0.6f, 0.4f, 1.0f});
  c.velocity.assign(n, {0.0f, 0.0f});
  return c;
}

// The view-space ray through the centre of pixel (x, y) with z = -1.
std::array<float, 3> ray(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // Pixel centres map to [-1, 1], with v flipped so row 0 is the top. For example, x = 0 and y = 0
  // of a 4x4 image give (-0.75, 0.75).
  const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
  return {u * 2.0f - 1.0f, (1.0f - v) * 2.0f - 1.0f, -1.0f};
}

}  // namespace

GBufferContents facing_plane(uint32_t width, uint32_t height, float d) {
  GBufferContents c = empty_contents(width, height);
  c.depth.assign(c.depth.size(), d);
  return c;
}

GBufferContents floor_and_wall(uint32_t width, uint32_t height, std::vector<float>* floor_gap) {
  GBufferContents c = empty_contents(width, height);
  // -1 marks pixels that do not show the floor. Floor pixels overwrite it below.
  if (floor_gap) floor_gap->assign(c.depth.size(), -1.0f);
  constexpr float kFar = 10.0f;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto r = ray(x, y, width, height);
      // The floor y = -1 is reached only by rays pointing down, and the wall x = 1 only by rays
      // pointing right. Otherwise the distance is infinite.
      const float t_floor = r[1] < 0.0f ? -1.0f / r[1] : INFINITY;  // y = -1
      const float t_wall = r[0] > 0.0f ? 1.0f / r[0] : INFINITY;    // x = 1
      const float t = std::min(t_floor, t_wall);
      // Hits beyond depth 10, and rays that hit neither plane, keep depth 0, which means nothing
      // was hit.
      if (t > kFar) continue;
      const size_t i = size_t(y) * width + x;
      c.depth[i] = t;  // the ray has z = -1, so t is the linear depth
      // Ties go to the floor. For ray (-0.5, -0.5, -1), t_floor = 2 and the wall is never hit. The
      // floor point is then x = -1, so its gap to the wall is 1 - (-0.5 * 2) = 2.
      if (t_floor <= t_wall) {
        c.normal[i] = {0.0f, 1.0f, 0.0f};
        if (floor_gap) (*floor_gap)[i] = 1.0f - r[0] * t;
      } else {
        // Rays that reach the wall first, such as (0.5, -0.25, -1) with t_wall = 2 and t_floor =
        // 4, get the wall's normal facing back toward the camera.
        c.normal[i] = {-1.0f, 0.0f, 0.0f};
      }
    }
  }
  return c;
}

void run_effects(WGPUDevice device, WGPUQueue queue, screen_space::ScreenSpaceEffectsManager& m,
                 WGPUTextureView depth, screen_space::SsrStats* stats) {
  // The uncaptured-error count is recorded before the scope opens. Errors raised outside the scope
  // then still fail the test through the final comparison.
  const uint64_t uncaptured = gpu::uncaptured_error_count();
  gpu::ErrorScope scope(device);
  auto encoder = gpu::create_command_encoder(device, "test");
  // `ASSERT_TRUE` returns from this void function at once if no encoder could be made.
  ASSERT_TRUE(encoder) << encoder.error().message;
  // A null `depth` skips the pyramid build, and the effects are recorded alone.
  if (depth) {
    VoidResult built = screen_space::build_hzb(m, device, encoder->get(), depth);
    EXPECT_TRUE(built) << (built ? "" : built.error().display());
  }
  VoidResult done = screen_space::execute_effects(m, device, encoder->get(), stats);
  EXPECT_TRUE(done) << (done ? "" : done.error().display());
  auto sent = gpu::submit(device, queue, std::move(encoder).value());
  EXPECT_TRUE(sent) << (sent ? "" : sent.error().message);
  gpu::wait_idle(device);
  // The scope is closed only after the submit has finished, so errors from the executed work are
  // included.
  auto error = scope.finish();
  EXPECT_FALSE(error) << error->message;
  EXPECT_EQ(gpu::uncaptured_error_count(), uncaptured) << gpu::last_uncaptured_error();
}

}  // namespace mervane::screen_space_test
