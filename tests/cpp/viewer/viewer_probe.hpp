#pragma once
// A Viewer on the test GPU context's device with a scripted surface in place
// of a window, for frame tests that need no display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "core/readback.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "viewer/init.hpp"
#include "viewer/main_loop/frame.hpp"
#include "viewer/state/mesh_upload.hpp"

namespace mervane::viewer::testing_probe {

// A surface without a window: hands out render targets of its format, or
// the next scripted failure, and counts what the viewer does with it.
class ScriptedSurface final : public ViewerSurface {
 public:
  std::deque<FrameStatus> failures;
  std::vector<SurfaceConfig> configured;
  int presented = 0;
  WGPUDevice device = nullptr;

  void configure(WGPUDevice d, const SurfaceConfig& c) override {
    device = d;
    configured.push_back(c);
  }
  AcquiredTexture acquire() override {
    AcquiredTexture out;
    if (!failures.empty()) {
      out.status = failures.front();
      failures.pop_front();
      return out;
    }
    const SurfaceConfig& c = configured.back();
    out.texture = gpu::create_texture(device, {.label = "test.surface", .width = c.width, .height = c.height,
                                               .format = c.format,
                                               .usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc})
                      .value();
    last = out.texture.clone();
    out.status = FrameStatus::Ok;
    return out;
  }
  void present() override { ++presented; }
  // The texture handed out last, kept for reading back.
  gpu::Texture last;
};

struct Probe {
  std::unique_ptr<Viewer> viewer;
  ScriptedSurface* surface = nullptr;
};

inline Probe probe_viewer(WGPUTextureFormat format, uint32_t w = 64, uint32_t h = 48) {
  const GpuContext& ctx = gpu_context();
  auto surface = std::make_unique<ScriptedSurface>();
  ScriptedSurface* raw = surface.get();
  ViewerConfig config;
  config.title = "Probe";
  auto made = assemble_viewer(config, {}, std::move(surface), {.width = w, .height = h, .format = format},
                              ctx.adapter.clone(), ctx.device.clone());
  if (!made) {
    ADD_FAILURE() << made.error();
    std::abort();
  }
  return {std::move(*made), raw};
}

// A triangle facing the default orbit camera, large enough to cover the
// image centre.
inline MeshBuffers facing_triangle() {
  MeshBuffers m;
  m.positions = {{-3, -3, 0}, {3, -3, 0}, {0, 3, 0}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.indices = {0, 1, 2};
  return m;
}

// Runs the first two frame steps with a pending snapshot and returns the
// composite's RGBA pixels (the surface is Rgba8Unorm, so values are linear).
inline std::vector<uint8_t> composite_pixels(Viewer& v) {
  v.snapshot_request = "unused.png";
  FrameStatus failure = FrameStatus::Lost;
  auto frame = begin_frame(v, failure);
  EXPECT_TRUE(frame);
  const RenderGate gate = render_geometry_and_lighting(v, frame->encoder.get());
  EXPECT_TRUE(render_gate_open(gate));
  EXPECT_TRUE(gpu::submit(v.device.get(), v.queue.get(), std::move(frame->encoder)));
  auto px = read_texture_tight(v.device.get(), v.queue.get(), v.snapshot_texture.get(), v.surface_config.width,
                               v.surface_config.height, v.surface_config.format);
  EXPECT_TRUE(px);
  v.snapshot_request.reset();
  v.frame_count += 1;
  return px ? *px : std::vector<uint8_t>{};
}

// What a call printed on standard output and standard error.
struct Output {
  std::string out, err;
};

template <class F>
Output captured(F&& call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call();
  Output o;
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

}  // namespace mervane::viewer::testing_probe
