#pragma once
// GPU side of the vector overlay stack: the six layer pipelines (alpha-blended
// and weighted-blended transparency, each for triangles, lines and points),
// the frame's bind group inputs and the per-layer draws. Every draw writes its
// uniform block into a buffer of its own, so layers recorded in one
// submission (on-screen frame and snapshot included) never share values.
// Lines and points are drawn 1 px wide: `line_width` and `point_size` reach
// the uniforms but nothing reads them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/mat4.hpp"
#include "util/error.hpp"
#include "viewer/terrain/vector/stack.hpp"

namespace mervane::viewer::terrain_scene {

// Source-over colour, one / one-minus-source-alpha alpha: the layer draws
// and the transparency compose.
inline const gpu::Blend kSourceOverBlend{
    .color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha, WGPUBlendFactor_OneMinusSrcAlpha},
    .alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha}};

// The shader's `Uniforms` block.
struct VectorOverlayUniforms {
  Mat4 view_proj{};
  std::array<float, 4> sun_dir{};
  std::array<float, 4> lighting{};      // sun_intensity, ambient, shadow_strength, terrain x extent
  std::array<float, 4> layer_params{};  // opacity, depth_bias, line_width, point_size
  std::array<float, 4> highlight_color{};
  uint32_t selected_feature_id = 0;
  float terrain_extent_z = 0.0f;
  uint32_t pad0[2] = {};
  uint32_t pad[3] = {};
  uint32_t pad1 = 0;
};
static_assert(sizeof(VectorOverlayUniforms) == 160);
static_assert(offsetof(VectorOverlayUniforms, sun_dir) == 64 && offsetof(VectorOverlayUniforms, lighting) == 80 &&
              offsetof(VectorOverlayUniforms, layer_params) == 96 &&
              offsetof(VectorOverlayUniforms, highlight_color) == 112 &&
              offsetof(VectorOverlayUniforms, selected_feature_id) == 128 &&
              offsetof(VectorOverlayUniforms, terrain_extent_z) == 132 &&
              offsetof(VectorOverlayUniforms, pad) == 144);

struct VectorOverlayDrawParams {
  Mat4 view_proj{};
  std::array<float, 4> lighting{};  // sun_intensity, ambient, shadow_strength, terrain x extent
  float terrain_extent_z = 0.0f;
  std::array<float, 4> highlight_color{};
  uint32_t layer_index = 0;  // among the visible layers
  std::array<float, 3> sun_dir{};
  uint32_t selected_feature_id = 0;
};

// The block a draw of `layer` writes: the alpha-blended draw carries the
// layer's opacity times the global one, its depth bias, line width and point
// size; the transparency draw carries the layer's opacity alone.
VectorOverlayUniforms vector_layer_uniforms(const VectorOverlayStack& stack, const VectorOverlayLayer& layer,
                                            const VectorOverlayDrawParams& params, bool oit);

// Takes the layout and the six pipelines for `color_format` from the cache
// and prints "[vector_overlay] OIT pipelines initialized".
Result<void, std::string> create_vector_overlay_pipelines(VectorOverlayStack& stack, WGPUTextureFormat color_format);

// Keeps `sun_vis_view` and the sampler for this frame's draws; nothing
// without the pipelines' layout.
void prepare_vector_overlay_bind_group(VectorOverlayStack& stack, WGPUTextureView sun_vis_view);

// Whether the frame's draws have what they need.
bool vector_overlay_bind_group_ready(const VectorOverlayStack& stack);

// Records the visible layer at params.layer_index (alpha-blended; nothing
// while the stack is disabled). False when nothing was recorded.
bool draw_vector_layer(VectorOverlayStack& stack, WGPURenderPassEncoder pass, const VectorOverlayDrawParams& params);

// The same into the two transparency targets; layers without indices are
// skipped. Runs whether or not the stack is enabled.
bool draw_vector_layer_oit(VectorOverlayStack& stack, WGPURenderPassEncoder pass,
                           const VectorOverlayDrawParams& params);

}  // namespace mervane::viewer::terrain_scene
