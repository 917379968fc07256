#pragma once
// The offscreen composite of the verification captures: one colour view over
// the viewer's sky, G-buffer depth and fog, drawn with the viewer's composite
// program into a surface-format texture and read back as RGBA8 (BGRA
// surfaces are swizzled), rows top to bottom.
//
//   auto off = composite_gi_offscreen(viewer);       // first enabled of SSR, SSGI, SSAO
//   auto gi = run_gi_composite_capture(viewer);       // "viewer.gi.output.hdr"
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/error_chain.hpp"
#include "webgpu.h"

namespace mervane::screen_space {
struct ScreenSpaceEffectsManager;
}

namespace mervane::viewer {

struct Viewer;

struct OffscreenCompositeRequest {
  WGPUDevice device = nullptr;
  WGPUQueue queue = nullptr;
  WGPURenderPipeline pipeline = nullptr;
  WGPUBindGroupLayout layout = nullptr;
  WGPUTextureView sky = nullptr;
  WGPUTextureView depth = nullptr;
  WGPUTextureView fog = nullptr;
  WGPUTextureView color = nullptr;
  uint32_t width = 0, height = 0;
  float far = 0.0f;
  uint32_t mode = 0;
  WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
};

// Draws the request into "p51.offscreen" and reads it back (width x height x
// 4 bytes). A zero or over-limit size is refused before any GPU object is
// made; a read-back failure comes under "read back offscreen".
ChainResult<std::vector<uint8_t>> composite_offscreen_readback(const OffscreenCompositeRequest& request);

// The request for `color` over the viewer's sky, the given depth and the fog
// (its output when fog is on, else the zero image), mode 0, the surface
// format. Fails with "comp pipeline" / "comp bgl" when the viewer has no
// composite program.
ChainResult<OffscreenCompositeRequest> viewer_composite_request(const Viewer& viewer, WGPUTextureView depth,
                                                                WGPUTextureView color, uint32_t width,
                                                                uint32_t height, float far);

// The output of the first enabled effect in the fixed order SSR (its
// composited image), SSGI (its upscaled or filtered result), SSAO (its
// composited image); the material image when none. At the surface size.
ChainResult<std::vector<uint8_t>> composite_gi_offscreen(Viewer& viewer);

// The GI composite output, at the surface size (zero sides count as 1).
ChainResult<std::vector<uint8_t>> run_gi_composite_capture(Viewer& viewer);

struct GiCompositeFileRequest {
  const screen_space::ScreenSpaceEffectsManager* effects = nullptr;  // its depth view is composited against
  uint32_t width = 0, height = 0;
  float far = 0.0f;
  std::filesystem::path folder;
};

// Composites `color` as above and writes it as PNG `file_name` in the
// request's folder (not announced).
ChainResult<void> run_gi_composite_with_params(const GiCompositeFileRequest& request, Viewer& viewer,
                                               WGPUTextureView color, const std::string& file_name);

}  // namespace mervane::viewer
