/*
 * Records the terrain draws on a pass or command encoder. set_terrain_groups binds each group at
 * the index of its array slot. record_depth_prepass runs one depth-only draw and returns the
 * attachment that the later shading pass reuses.
 */
#include "terrain/renderer/pass_draw.hpp"

#include "gpu/error.hpp"
#include "gpu/handle.hpp"

namespace mervane::terrain {

void set_terrain_groups(WGPURenderPassEncoder pass, const TerrainGroups& groups) {
  for (uint32_t i = 0; i < groups.size(); ++i) wgpuRenderPassEncoderSetBindGroup(pass, i, groups[i], 0, nullptr);
}

WGPURenderPassDepthStencilAttachment record_depth_prepass(WGPUCommandEncoder encoder, WGPUTextureView depth_view,
                                                          WGPURenderPipeline pipeline, const TerrainGroups& groups,
                                                          TerrainDraw draw, const char* label) {
  WGPURenderPassDepthStencilAttachment depth{};
  depth.view = depth_view;
  depth.depthLoadOp = WGPULoadOp_Clear;
  depth.depthStoreOp = WGPUStoreOp_Store;
  depth.depthClearValue = 1.0f;
  WGPURenderPassDescriptor desc{};
  desc.label = gpu::sv(label);
  desc.depthStencilAttachment = &depth;
  {
    // The pass lives in its own scope, so its handle is released as soon as the pass ends. Only
    // then is the attachment rewritten and returned.
    gpu::RenderPassEncoder pass(wgpuCommandEncoderBeginRenderPass(encoder, &desc));
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipeline);
    set_terrain_groups(pass.get(), groups);
    wgpuRenderPassEncoderDraw(pass.get(), draw.vertices, draw.instances, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
  }
  // The depth is already stored by the pass above. The returned copy loads it, and discards
  // instead of storing again, since the equal-compare shading pass does not write depth.
  depth.depthLoadOp = WGPULoadOp_Load;
  depth.depthStoreOp = WGPUStoreOp_Discard;
  return depth;
}

}  // namespace mervane::terrain
