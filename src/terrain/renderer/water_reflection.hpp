#pragma once
// The half-resolution planar water reflection: the terrain mirrored about the
// water plane z = h, drawn before the main pass into a texture the renderer
// keeps (recreated when the frame size changes), and the group-5 bind group
// through which the main pass samples it.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "terrain/params/record.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

struct TerrainRenderer;
struct ShaderSwitches;

// The main pass's bind groups the reflection pass draws with.
struct MainPassGroups {
  std::span<const WGPUBindGroupEntry> group0;  // binding 0 is replaced by the mirrored uniforms
  WGPUBindGroup ibl = nullptr;
  WGPUBindGroup shadow = nullptr;
  WGPUBindGroup fog = nullptr;
  WGPUBindGroup material_layers = nullptr;
};

// (max(width / 2, 1), max(height / 2, 1)).
std::array<uint32_t, 2> water_reflection_size(uint32_t width, uint32_t height);

// (x, y, z) to (x, y, 2h - z).
Mat4 water_mirror(float h);

// Records the reflection pass when `reflection.enabled` (its pipeline
// specialised by the frame's switches) and returns the main pass's group 5.
Result<gpu::BindGroup, std::string> render_water_reflection(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                                            const TerrainRenderParams& params, uint32_t width,
                                                            uint32_t height, const ShaderSwitches& switches,
                                                            const MainPassGroups& groups);

}  // namespace mervane::terrain
