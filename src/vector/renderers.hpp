#pragma once
// The renderer set of one offscreen vector call: a point renderer and a line
// renderer on the shared GPU context, with their instances uploaded.
//
// Pick ids (u32, wrapping) for a base B: point i gets B + i, line segment j
// (degenerate pairs skipped) B + N + j, N the point count. Pick passes have
// no depth test or blending: the primitive drawn last wins, segments over
// points.
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"
#include "vector/line_renderer.hpp"
#include "vector/point_renderer.hpp"

namespace mervane::vector {

struct VectorRenderers {
  PointRenderer points;
  LineRenderer lines;
};

// Checks both lists before any GPU object is made (points first: a bad point
// hides a bad polyline), then builds and uploads. Validation errors are
// RenderError Upload; GPU errors RenderError Render.
Result<VectorRenderers> create_vector_renderers(gpu::PipelineCache& cache, WGPUQueue queue,
                                                const std::vector<PointDef>& points,
                                                const std::vector<LineDef>& polylines);

// Points, then segments (later ids win the pick map; the transparency is
// the same in any order).
void draw_vectors_oit(const VectorRenderers& set, WGPURenderPassEncoder pass, uint32_t width, uint32_t height);
// Ids from base_id; with_oit into the accumulation pass with a pick target
// (WeightedOit::begin_accumulation(encoder, pick)), drawing the transparency
// in the same draws.
void draw_vectors_pick(const VectorRenderers& set, WGPURenderPassEncoder pass, uint32_t width, uint32_t height,
                       uint32_t base_id, bool with_oit = false);

// One LineDef per polyline: colours[i] or (0.2, 0.8, 0.2, 0.6), widths[i] or 2.0.
std::vector<LineDef> build_line_defs(const std::vector<std::vector<Vec2>>& polylines,
                                     const std::vector<Rgba>& colours, const std::vector<float>& widths);

struct Target {
  gpu::Texture texture;
  gpu::TextureView view;
};

// A render pass with one colour attachment, cleared to `clear` and stored.
gpu::RenderPassEncoder begin_cleared_pass(WGPUCommandEncoder encoder, const char* label, WGPUTextureView view,
                                          WGPUColor clear);

// Rgba8UnormSrgb and R32Uint targets with copy-source and render-attachment use.
gpu::Expected<Target> create_color_target(WGPUDevice device, const char* label, uint32_t width, uint32_t height);
gpu::Expected<Target> create_pick_target(WGPUDevice device, const char* label, uint32_t width, uint32_t height);

}  // namespace mervane::vector
