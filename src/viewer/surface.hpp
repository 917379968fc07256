#pragma once
// The surface a viewer frame is drawn into: a window surface in the running
// viewer, any other implementation where no window exists. Acquire hands out
// the frame's texture or the reason there is none; present shows it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/handle.hpp"

namespace mervane::viewer {

// The result of one frame. 0..3 are the acquisition failures.
enum class FrameStatus : uint8_t { Timeout = 0, Outdated = 1, Lost = 2, OutOfMemory = 3, Ok = 4 };

struct SurfaceConfig {
  uint32_t width = 0;
  uint32_t height = 0;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  WGPUPresentMode present_mode = WGPUPresentMode_Fifo;
  WGPUCompositeAlphaMode alpha_mode = WGPUCompositeAlphaMode_Auto;
};

struct AcquiredTexture {
  FrameStatus status = FrameStatus::Lost;  // Ok: `texture` is set
  gpu::Texture texture;
};

class ViewerSurface {
 public:
  virtual ~ViewerSurface() = default;
  // Usage RENDER_ATTACHMENT | COPY_SRC, frame latency 2, no view formats.
  virtual void configure(WGPUDevice device, const SurfaceConfig& config) = 0;
  virtual AcquiredTexture acquire() = 0;
  virtual void present() = 0;
};

// The window surface of the running viewer.
class WindowSurface final : public ViewerSurface {
 public:
  explicit WindowSurface(gpu::Surface surface) : surface_(std::move(surface)) {}
  void configure(WGPUDevice device, const SurfaceConfig& config) override;
  AcquiredTexture acquire() override;
  void present() override;
  WGPUSurface get() const { return surface_.get(); }

 private:
  gpu::Surface surface_;
};

// The status of a surface acquisition: both successes are Ok; an unconfigured
// surface counts as lost, so the caller configures it again.
FrameStatus frame_status_of(WGPUSurfaceGetCurrentTextureStatus status);

// The surface format: the first sRGB format listed, else the first one.
WGPUTextureFormat choose_surface_format(const WGPUTextureFormat* formats, size_t count);
// Fifo with vsync; without, Immediate or Mailbox when listed, else Fifo.
WGPUPresentMode choose_present_mode(bool vsync, const WGPUPresentMode* modes, size_t count);

// X11 carries window sides as 16-bit numbers: a larger side would wrap.
inline constexpr uint32_t kMaxWindowSide = 65535;

// Why a window of `width` x `height` cannot be presented, or nothing: a side
// above the device's `maxTextureDimension2D`, then above kMaxWindowSide.
// The text names the sizes as given.
std::optional<std::string> window_size_error(uint32_t width, uint32_t height, uint32_t device_limit);

}  // namespace mervane::viewer
