#pragma once
// The terrain frame's shadow step: cascade splits, technique and moment pass,
// the CSM uniforms, one depth pass per cascade over the height field and the
// group-3 bind group of the terrain shader.
//
//   auto shadows = record_terrain_shadows(r, encoder, params, height_view);
//   if (!shadows) return shadows.error();
//   WGPUBindGroup group3 = shadows->bind_group ? shadows->bind_group.get() : r.noop_shadow.bind_group.get();
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"
#include "terrain/params/record.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

struct TerrainRenderer;

// Mirrors `ShadowPassUniforms` of shadow_depth.main.wgsl (112 bytes).
struct ShadowPassUniforms {
  Mat4 light_view_proj{};
  std::array<float, 4> terrain_params{};  // span, relief (the height of t = 1), height min, height max
  std::array<float, 4> grid_params{};     // vertices per grid row
  std::array<float, 4> height_curve{};    // mode, strength, power, 0
};
static_assert(sizeof(ShadowPassUniforms) == 112);

// Vertices per row of the shadow depth grid.
inline constexpr uint32_t kShadowGridSide = 1024;

// The index list of the depth grid of `side` x `side` points: the triangles
// of the non-indexed grid in their order, every corner named by one vertex
// index per grid point (one the depth shader decodes to that point), so the
// vertex stage runs about once per point instead of once per corner.
std::vector<uint32_t> shadow_grid_indices(uint32_t side);

// The code unknown technique text falls back to (PCF).
inline constexpr uint32_t kFallbackShadowTechnique = 1;

// 0 hard, 1 PCF, 2 PCSS, 3 VSM, 4 EVSM, 5 MSM; unknown text: PCF with a warning.
uint32_t shadow_technique_from_text(std::string_view text);
// The same without the warning: none for unknown text.
std::optional<uint32_t> shadow_technique_code(std::string_view text);

// The split distances, count + 1 entries (near first, the shadow far last).
std::vector<float> shadow_cascade_splits(uint32_t count, float near, float far, float max_distance);

struct ShadowFrame {
  gpu::BindGroup bind_group;  // null when shadows are off: the no-op set serves
};

// Records the shadow passes of one frame on `encoder`; the maps are
// recreated first when `shadows.resolution` changed.
Result<ShadowFrame, std::string> record_terrain_shadows(TerrainRenderer& r, WGPUCommandEncoder encoder,
                                                        const TerrainRenderParams& params,
                                                        WGPUTextureView height_view);

}  // namespace mervane::terrain
