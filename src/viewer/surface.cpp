/*
 * Wraps a WebGPU window surface for the viewer's frame loop and holds the choices made around it:
 * size limits, status mapping, surface format and present mode. The surface is configured first,
 * then acquired and presented once per frame. An acquire whose status is not Ok hands back no
 * texture, only the FrameStatus from frame_status_of.
 */
#include "viewer/surface.hpp"

#include <algorithm>

namespace mervane::viewer {

void WindowSurface::configure(WGPUDevice device, const SurfaceConfig& config) {
  // Zero-initialised, so every field not set here keeps its default; CopySrc lets the frame
  // texture be copied from as well as drawn into.
  WGPUSurfaceConfiguration sc{};
  sc.device = device;
  sc.format = config.format;
  sc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
  sc.width = config.width;
  sc.height = config.height;
  sc.alphaMode = config.alpha_mode;
  sc.presentMode = config.present_mode;
  wgpuSurfaceConfigure(surface_.get(), &sc);
}

AcquiredTexture WindowSurface::acquire() {
  WGPUSurfaceTexture frame{};
  wgpuSurfaceGetCurrentTexture(surface_.get(), &frame);
  AcquiredTexture out;
  // The texture is wrapped before the status check and reset on any failure, so a caller only ever
  // sees a texture together with Ok.
  out.texture = gpu::Texture(frame.texture);
  out.status = frame_status_of(frame.status);
  if (out.status != FrameStatus::Ok) out.texture = {};
  return out;
}

void WindowSurface::present() { wgpuSurfacePresent(surface_.get()); }

std::optional<std::string> window_size_error(uint32_t width, uint32_t height, uint32_t device_limit) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The device limit is tested first: 70000x100 against a limit of 8192 reports the device, not
  // the window system.
  if (width > device_limit || height > device_limit)
    return "window size " + size + " exceeds the device limit " + std::to_string(device_limit);
  if (width > kMaxWindowSide || height > kMaxWindowSide)
    return "window size " + size + " exceeds the window system limit " + std::to_string(kMaxWindowSide);
  return std::nullopt;
}

FrameStatus frame_status_of(WGPUSurfaceGetCurrentTextureStatus status) {
  switch (status) {
    case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
    case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
      return FrameStatus::Ok;
    case WGPUSurfaceGetCurrentTextureStatus_Timeout:
      return FrameStatus::Timeout;
    case WGPUSurfaceGetCurrentTextureStatus_Outdated:
      return FrameStatus::Outdated;
    // Every other status counts as lost; this mapping never produces OutOfMemory.
    default:
      return FrameStatus::Lost;
  }
}

WGPUTextureFormat choose_surface_format(const WGPUTextureFormat* formats, size_t count) {
  // An empty list gives Undefined rather than reading formats[0].
  if (count == 0) return WGPUTextureFormat_Undefined;
  for (size_t i = 0; i < count; ++i) {
    // The list's order decides, not the case order: [BGRA8Unorm, RGBA8UnormSrgb] yields
    // RGBA8UnormSrgb, and a list without sRGB falls back to its first entry.
    switch (formats[i]) {
      case WGPUTextureFormat_RGBA8UnormSrgb:
      case WGPUTextureFormat_BGRA8UnormSrgb:
      case WGPUTextureFormat_BC1RGBAUnormSrgb:
      case WGPUTextureFormat_BC2RGBAUnormSrgb:
      case WGPUTextureFormat_BC3RGBAUnormSrgb:
      case WGPUTextureFormat_BC7RGBAUnormSrgb:
      case WGPUTextureFormat_ETC2RGB8UnormSrgb:
      case WGPUTextureFormat_ETC2RGB8A1UnormSrgb:
      case WGPUTextureFormat_ETC2RGBA8UnormSrgb:
      case WGPUTextureFormat_ASTC4x4UnormSrgb:
      case WGPUTextureFormat_ASTC5x4UnormSrgb:
      case WGPUTextureFormat_ASTC5x5UnormSrgb:
      case WGPUTextureFormat_ASTC6x5UnormSrgb:
      case WGPUTextureFormat_ASTC6x6UnormSrgb:
      case WGPUTextureFormat_ASTC8x5UnormSrgb:
      case WGPUTextureFormat_ASTC8x6UnormSrgb:
      case WGPUTextureFormat_ASTC8x8UnormSrgb:
      case WGPUTextureFormat_ASTC10x5UnormSrgb:
      case WGPUTextureFormat_ASTC10x6UnormSrgb:
      case WGPUTextureFormat_ASTC10x8UnormSrgb:
      case WGPUTextureFormat_ASTC10x10UnormSrgb:
      case WGPUTextureFormat_ASTC12x10UnormSrgb:
      case WGPUTextureFormat_ASTC12x12UnormSrgb:
        return formats[i];
      default:
        break;
    }
  }
  return formats[0];
}

WGPUPresentMode choose_present_mode(bool vsync, const WGPUPresentMode* modes, size_t count) {
  // Immediate is preferred over Mailbox; with vsync on, the list is not consulted at all.
  if (!vsync)
    for (WGPUPresentMode wanted : {WGPUPresentMode_Immediate, WGPUPresentMode_Mailbox})
      if (std::find(modes, modes + count, wanted) != modes + count) return wanted;
  // Fifo is returned without checking that it is listed.
  return WGPUPresentMode_Fifo;
}

}  // namespace mervane::viewer
