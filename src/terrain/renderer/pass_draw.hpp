#pragma once
// Recording the terrain program's draws: the seven bind groups of a pass, the
// vertex count of a camera mode and the mesh camera's depth pre-pass.
#include <array>
#include <cstdint>

#include "webgpu.h"

namespace mervane::terrain {

// 511 x 511 cells of two triangles (the mesh camera); a full-screen triangle
// otherwise.
inline constexpr uint32_t kMeshVertices = 6u * 511u * 511u;

// Groups 0 to 6 of the terrain pipeline layout, in order.
using TerrainGroups = std::array<WGPUBindGroup, 7>;

void set_terrain_groups(WGPURenderPassEncoder pass, const TerrainGroups& groups);

// The mesh camera's nearest surface wins. A depth-only pass with compare less
// (`pipeline`) records the nearest depth in `depth_view` (cleared to 1, then
// kept); the returned attachment loads it for a shading pass with compare
// equal and no depth writes, which then shades each sample about once.
WGPURenderPassDepthStencilAttachment record_depth_prepass(WGPUCommandEncoder encoder, WGPUTextureView depth_view,
                                                          WGPURenderPipeline pipeline, const TerrainGroups& groups,
                                                          uint32_t vertices, const char* label);

}  // namespace mervane::terrain
