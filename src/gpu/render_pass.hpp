#pragma once
// A render pass with one colour attachment, cleared to a colour (or loaded as
// it is) and stored, and optionally a depth attachment.
//
//   auto pass = gpu::begin_color_pass(encoder, view, "viewer.fallback.pass", WGPUColor{0, 0, 0, 1});
//   ... draws ...
//   wgpuRenderPassEncoderEnd(pass.get());
#include <optional>
#include <string_view>

#include "gpu/handle.hpp"

namespace mervane::gpu {

inline RenderPassEncoder begin_color_pass(WGPUCommandEncoder encoder, WGPUTextureView target, std::string_view label,
                                          std::optional<WGPUColor> clear,
                                          const WGPURenderPassDepthStencilAttachment* depth = nullptr) {
  WGPURenderPassColorAttachment color{};
  color.view = target;
  color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  color.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
  color.storeOp = WGPUStoreOp_Store;
  if (clear) color.clearValue = *clear;
  WGPURenderPassDescriptor pd{};
  pd.label = {label.data(), label.size()};
  pd.colorAttachmentCount = 1;
  pd.colorAttachments = &color;
  pd.depthStencilAttachment = depth;
  return RenderPassEncoder(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
}

}  // namespace mervane::gpu
