#pragma once
// Polylines drawn as quads, one 48-byte instance record per segment (sent
// once per corner), expanded on the GPU (line_aa.wgsl). Positions and widths
// are in the units of the identity transform the draws write: clip space.
// The anti-aliasing margin is one pixel of the target the draws are given.
//
//   auto instances = build_line_instances(defs);          // CPU check, no GPU work
//   auto lines = LineRenderer::create(cache, queue);
//   lines->upload(*instances);
//   lines->draw_oit(pass, w, h);  /  lines->draw_pick(pass, w, h, first_id);
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/error.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"
#include "vector/instanced_draw.hpp"
#include "vector/style.hpp"

namespace mervane::vector {

struct LineDef {
  std::vector<Vec2> path;
  VectorStyle style;  // stroke_color and stroke_width are drawn
};

struct LineInstance {
  float start_pos[2];
  float end_pos[2];
  float width;
  float color[4];
  float miter_limit;
  float padding[2];
};
static_assert(sizeof(LineInstance) == 48);
static_assert(offsetof(LineInstance, end_pos) == 8 && offsetof(LineInstance, width) == 16 &&
              offsetof(LineInstance, color) == 20 && offsetof(LineInstance, miter_limit) == 36);

struct LineUniform {
  float transform[16];  // column-major
  float stroke_color[4];
  float stroke_width;
  float pad_width;
  float viewport_size[2];
  float miter_limit;
  uint32_t cap_style;
  uint32_t join_style;
  float pad0;
  float pad1;
  float pad_tail[3];
};
static_assert(sizeof(LineUniform) == 128);
static_assert(offsetof(LineUniform, stroke_color) == 64 && offsetof(LineUniform, stroke_width) == 80 &&
              offsetof(LineUniform, viewport_size) == 88 && offsetof(LineUniform, miter_limit) == 96 &&
              offsetof(LineUniform, cap_style) == 100 && offsetof(LineUniform, join_style) == 104 &&
              offsetof(LineUniform, pad1) == 112);

// One instance per consecutive pair of points, in order over all polylines;
// pairs shorter than 0.000001 give none. A pair with a coordinate, width or
// colour component that is not finite gives an all-zero instance, which
// keeps its pick id and draws nothing. A path of fewer than 2 points is
// "Polyline must have at least 2 points, got N".
Result<std::vector<LineInstance>, std::string> build_line_instances(const std::vector<LineDef>& lines);

class LineRenderer {
 public:
  static gpu::Expected<LineRenderer> create(gpu::PipelineCache& cache, WGPUQueue queue);

  // Copies the instances into the instance buffer (grown to max(2n, 1024)
  // when too small) through a staging buffer; nothing when empty.
  gpu::Status upload(std::span<const LineInstance> instances);
  uint32_t segment_count() const { return gpu_.count; }

  void draw_oit(WGPURenderPassEncoder pass, uint32_t width, uint32_t height) const;
  // Segment j writes first_id + j (wrapping); with_oit in the accumulation
  // pass with a pick target, drawing its transparency too.
  void draw_pick(WGPURenderPassEncoder pass, uint32_t width, uint32_t height, uint32_t first_id,
                 bool with_oit = false) const;

 private:
  void write_uniform(uint32_t width, uint32_t height, float miter_limit, uint32_t cap, uint32_t join) const;

  InstancedObjects gpu_;
};

}  // namespace mervane::vector
