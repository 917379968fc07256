// GPU side of bench/bench_ssfx.py and bench/bench_ssgi_ssr.py: the effects
// over a floor-and-wall scene on the process GPU context, at 1280x720 or the
// size given. Prints "pyramid_ms" (pyramid alone), "gpu_ms" (pyramid and
// the SSAO chain), "ssgi_ms" (pyramid and SSGI) and "ssr_ms" (SSR), each
// the best frame of record, submit and wait.
//
//   mervane_ssfx_bench [frames] [width height]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "screen_space/manager/core.hpp"

namespace {

using namespace mervane;
using namespace mervane::screen_space;


// The scene of bench_ssfx.py's scene_depth(): a 90-degree camera at the
// origin, a floor at y = -1 and a wall at x = 1 up to depth 10. The depth
// attachment holds linear depth / 10; the G-buffer the linear depth, the
// view-space normal and a grey material.
constexpr const char* kSceneWgsl = R"(
struct Out {
  @builtin(frag_depth) depth: f32,
  @location(0) linear: vec4<f32>,
  @location(1) normal: vec4<f32>,
  @location(2) material: vec4<f32>,
  @location(3) velocity: vec4<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
  return vec4<f32>(f32((i << 1u) & 2u) * 2.0 - 1.0, f32(i & 2u) * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) pos: vec4<f32>) -> Out {
  let uv = pos.xy / vec2<f32>(WIDTH, HEIGHT);
  let ray = vec2<f32>(uv.x * 2.0 - 1.0, ((1.0 - uv.y) * 2.0 - 1.0) * HEIGHT / WIDTH);
  var t_floor = 1e9;
  if (ray.y < 0.0) { t_floor = -1.0 / ray.y; }
  var t_wall = 1e9;
  if (ray.x > 0.0) { t_wall = 1.0 / ray.x; }
  let t = min(t_floor, t_wall);
  var out: Out;
  out.depth = 1.0;
  out.linear = vec4<f32>(0.0);
  out.normal = vec4<f32>(0.5, 0.5, 1.0, 0.5);
  if (t <= 10.0) {
    out.depth = t / 10.0;
    out.linear = vec4<f32>(t, 0.0, 0.0, 0.0);
    if (t_floor <= t_wall) {
      out.normal = vec4<f32>(0.5, 1.0, 0.5, 0.5);
    } else {
      out.normal = vec4<f32>(0.0, 0.5, 0.5, 0.5);
    }
  }
  out.material = vec4<f32>(0.7, 0.7, 0.7, 0.0);
  out.velocity = vec4<f32>(0.0);
  return out;
}
)";

// Returns the scene shader with every WIDTH and HEIGHT replaced by the value written as an f32
// literal, so 1280 becomes "1280.0" and the shader's divisions stay in floating point.
std::string scene_wgsl(uint32_t width, uint32_t height) {
  std::string text = kSceneWgsl;
  const auto put = [&](const std::string& name, uint32_t value) {
    // Each search starts again from the front, which ends because the inserted digits never
    // contain the name being replaced.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
      text.replace(at, name.size(), std::to_string(value) + ".0");
  };
  put("WIDTH", width);
  put("HEIGHT", height);
  return text;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "ssfx_bench: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Held for the whole of main, so its destructor runs on every return, each early fail included.
  const mervane::SettleGpuAtReturn settle;
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  // The size is read only when both width and height are given; a lone width is ignored, so "10
  // 640" still runs at 1280x720, and each side is at least 8.
  const uint32_t width = argc > 3 ? uint32_t(std::max(8, std::atoi(argv[2]))) : 1280;
  const uint32_t height = argc > 3 ? uint32_t(std::max(8, std::atoi(argv[3]))) : 720;
  const GpuContext& ctx = gpu_context();
  WGPUDevice device = ctx.device.get();
  gpu::PipelineCache& cache = *ctx.cache;

  // The manager is built at the bench size; all three effects are then enabled so their resources
  // exist, although the enabled list is replaced before each timing.
  auto m = create_screen_space_effects_manager(cache, width, height);
  if (!m) return fail(m.error().display());
  for (ScreenSpaceEffect effect : {ScreenSpaceEffect::SSAO, ScreenSpaceEffect::SSGI, ScreenSpaceEffect::SSR})
    if (auto on = enable_effect(*m, cache, effect); !on) return fail(on.error().display());
  // The settings the viewer starts with.
  if (auto steps = set_ssgi_steps(*m, ctx.queue.get(), 16); !steps) return fail(steps.error());
  // Copies the manager's own SSR step count and thickness into the SSR settings and uploads them,
  // so the GPU holds these values before any frame.
  m->ssr->settings.max_steps = m->ssr_max_steps;
  m->ssr->settings.thickness = m->ssr_thickness;
  upload_ssr_settings(*m->ssr, ctx.queue.get());
  m->ssr_enabled = true;
  CameraParams camera;
  // Only these six entries are set on the camera's projection; for 1280x720 the first is 720 /
  // 1280 = 0.5625.
  at(camera.proj_matrix, 0, 0) = float(height) / float(width);
  at(camera.proj_matrix, 1, 1) = 1.0f;
  at(camera.proj_matrix, 2, 2) = -1.0f;
  at(camera.proj_matrix, 2, 3) = -0.1f;
  at(camera.proj_matrix, 3, 2) = -1.0f;
  at(camera.proj_matrix, 3, 3) = 0.0f;
  update_effect_cameras(*m, ctx.queue.get(), camera);

  auto depth = gpu::create_texture(device, {.label = "bench.depth", .width = width, .height = height,
                                            .format = WGPUTextureFormat_Depth32Float,
                                            .usage = WGPUTextureUsage_RenderAttachment |
                                                     WGPUTextureUsage_TextureBinding});
  if (!depth) return fail(depth.error().message);
  auto depth_view = gpu::create_view(depth->get(), "bench.depth");
  if (!depth_view) return fail(depth_view.error().message);
  // The module is compiled from the size-substituted text, so the shader's pixel-to-ray mapping
  // matches the G-buffer size.
  auto module = cache.shader_module({"bench.scene", scene_wgsl(width, height)});
  if (!module) return fail(module.error().message);
  auto layout = cache.pipeline_layout({"bench.scene", {}});
  if (!layout) return fail(layout.error().message);
  const GBufferConfig& f = m->gbuffer.config;
  // The four colour targets follow the shader's locations 0 to 3 and the G-buffer views bound
  // below in the same order; depth compare Always lets every fragment write its frag_depth.
  auto pipeline = cache.render_pipeline(
      {.label = "bench.scene",
       .layout = layout->get(),
       .vertex_module = module->get(),
       .fragment_module = module->get(),
       .targets = {{.format = f.depth_format}, {.format = f.normal_format}, {.format = f.material_format},
                   {.format = f.velocity_format}},
       .depth = gpu::DepthState{.format = WGPUTextureFormat_Depth32Float, .compare = WGPUCompareFunction_Always}});
  if (!pipeline) return fail(pipeline.error().message);

  {
    // Draws the scene once, before any timing, so every timed frame starts from the same depth and
    // G-buffer contents and measures only the pyramid and effects.
    auto encoder = gpu::create_command_encoder(device, "bench.scene");
    // Zero-initialised, so every target is cleared to zero before the full-screen triangle covers
    // it.
    WGPURenderPassColorAttachment colors[4]{};
    const WGPUTextureView targets[] = {m->gbuffer.depth_view.get(), m->gbuffer.normal_view.get(),
                                       m->gbuffer.material_view.get(), m->gbuffer.velocity_view.get()};
    for (int i = 0; i < 4; ++i) {
      colors[i].view = targets[i];
      colors[i].depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
      colors[i].loadOp = WGPULoadOp_Clear;
      colors[i].storeOp = WGPUStoreOp_Store;
    }
    WGPURenderPassDepthStencilAttachment depth_attachment{};
    depth_attachment.view = depth_view->get();
    depth_attachment.depthLoadOp = WGPULoadOp_Clear;
    depth_attachment.depthStoreOp = WGPUStoreOp_Store;
    depth_attachment.depthClearValue = 1.0f;
    WGPURenderPassDescriptor desc{};
    desc.colorAttachmentCount = 4;
    desc.colorAttachments = colors;
    desc.depthStencilAttachment = &depth_attachment;
    // A single three-vertex draw with no buffers; the vertex shader derives a covering triangle
    // from the vertex index.
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder->get(), &desc));
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline->get());
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
    // The pass handle is released after End and before the encoder is moved into submit.
    pass.reset();
    if (auto sent = gpu::submit(device, ctx.queue.get(), std::move(*encoder)); !sent)
      return fail(sent.error().message);
    // Waiting here keeps the scene draw out of the first timed frame.
    gpu::wait_idle(device);
  }

  // Best time of `frames` frames (after one warm-up) recording the pyramid
  // build and `effects` (alone in the enabled list), then submitting and waiting.
  const auto time_frames = [&](std::vector<ScreenSpaceEffect> effects) -> double {
    // Replacing the enabled list means each call records only the listed effects; an empty list
    // leaves the pyramid build alone.
    m->enabled = std::move(effects);
    double best = 1e30;
    // Runs frames + 1 times; frame 0 warms caches and pipelines and is not counted, so 10 frames
    // means 11 runs and the best of the last 10.
    for (int frame = 0; frame <= frames; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      auto encoder = gpu::create_command_encoder(device, "bench.frame");
      // Any failed step returns -1 at once; the caller checks all results together below.
      if (!build_hzb(*m, device, encoder->get(), depth_view->get())) return -1.0;
      if (!execute_effects(*m, device, encoder->get())) return -1.0;
      if (!gpu::submit(device, ctx.queue.get(), std::move(*encoder))) return -1.0;
      gpu::wait_idle(device);
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (frame > 0) best = std::min(best, std::chrono::duration<double, std::milli>(elapsed).count());
    }
    return best;
  };
  // Every call builds the pyramid first, so each of the four times includes it.
  const double pyramid_ms = time_frames({});
  const double total_ms = time_frames({ScreenSpaceEffect::SSAO});
  const double ssgi_ms = time_frames({ScreenSpaceEffect::SSGI});
  const double ssr_ms = time_frames({ScreenSpaceEffect::SSR});
  // One negative result fails the whole run, so no partial set of times is printed.
  if (std::min({pyramid_ms, total_ms, ssgi_ms, ssr_ms}) < 0) return fail("recording or submitting a frame failed");
  std::printf("pyramid_ms %.3f\ngpu_ms %.3f\nssgi_ms %.3f\nssr_ms %.3f\n", pyramid_ms, total_ms, ssgi_ms, ssr_ms);
  return 0;
}
