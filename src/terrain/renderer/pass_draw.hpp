#pragma once
// Recording the terrain program's draws: the seven bind groups of a pass, the
// vertex count of a camera mode and the mesh camera's depth pre-pass.
#include <array>
#include <cstdint>

#include "webgpu.h"

namespace mervane::terrain {

// What one terrain draw records (the pipelines draw triangle strips): for
// the mesh camera one strip of 2 * grid vertices per row of grid - 1 cells,
// else one full-screen triangle.
struct TerrainDraw {
  uint32_t vertices = 3;
  uint32_t instances = 1;
};
inline constexpr TerrainDraw mesh_draw(uint32_t grid) { return {2u * grid, grid - 1u}; }
// The frame's mesh camera draws 512 x 512 vertices.
inline constexpr uint32_t kMeshGrid = 512;
inline constexpr TerrainDraw kScreenDraw{};

// Groups 0 to 6 of the terrain pipeline layout, in order.
using TerrainGroups = std::array<WGPUBindGroup, 7>;

void set_terrain_groups(WGPURenderPassEncoder pass, const TerrainGroups& groups);

// The mesh camera's nearest surface wins. A depth-only pass with compare less
// (`pipeline`) records the nearest depth in `depth_view` (cleared to 1, then
// kept); the returned attachment loads it for a shading pass with compare
// equal and no depth writes, which then shades each sample about once.
WGPURenderPassDepthStencilAttachment record_depth_prepass(WGPUCommandEncoder encoder, WGPUTextureView depth_view,
                                                          WGPURenderPipeline pipeline, const TerrainGroups& groups,
                                                          TerrainDraw draw, const char* label);

}  // namespace mervane::terrain
