/*
 * Stands in for a window's surface: configure keeps the device and config, each acquire makes a
 * new render-attachment texture of that width, height and format and reports Ok, and present does
 * nothing, so configure must run before the first acquire.
 */
#pragma once
// Render targets in place of a window's surface textures, for the viewer
// benchmarks.
#include "gpu/resources.hpp"
#include "viewer/surface.hpp"

namespace mervane::bench {

class OffscreenSurface final : public viewer::ViewerSurface {
 public:
  void configure(WGPUDevice d, const viewer::SurfaceConfig& c) override {
    device_ = d;
    config_ = c;
  }
  viewer::AcquiredTexture acquire() override {
    viewer::AcquiredTexture out;
    // Nothing is kept between calls, so every frame gets a freshly allocated texture.
    auto texture = gpu::create_texture(device_, {.label = "bench.surface", .width = config_.width,
                                                 .height = config_.height, .format = config_.format,
                                                 .usage = WGPUTextureUsage_RenderAttachment});
    if (texture) out.texture = std::move(*texture);
    out.status = viewer::FrameStatus::Ok;
    return out;
  }
  void present() override {}

 private:
  WGPUDevice device_ = nullptr;
  viewer::SurfaceConfig config_;
};

}  // namespace mervane::bench
