#pragma once
// Points drawn as square sprites, one 44-byte instance record per point
// (sent once per corner of the sprite around the disc), shaped in the
// fragment stage (point_instanced.wgsl). A point of size s is a
// disc of diameter s around its position, in clip units, drawn in a square
// sprite; its soft edge is one pixel of the target the draws are given,
// centred on the rim, and its pick draw covers the pixels it colours.
//
//   auto instances = build_point_instances(defs);          // CPU check, no GPU work
//   auto points = PointRenderer::create(cache, queue);    // copies PointRenderConfig
//   points->upload(*instances);
//   points->draw_oit(pass, w, h);  /  points->draw_pick(pass, w, h, first_id);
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

struct PointDef {
  float x = 0.0f, y = 0.0f;
  VectorStyle style;  // fill_color and point_size are drawn
};

struct PointInstance {
  float position[2];
  float size;
  float color[4];
  float rotation;
  float uv_offset[2];
  float padding;
};
static_assert(sizeof(PointInstance) == 44);
static_assert(offsetof(PointInstance, size) == 8 && offsetof(PointInstance, color) == 12 &&
              offsetof(PointInstance, rotation) == 28 && offsetof(PointInstance, uv_offset) == 32);

struct PointUniform {
  float transform[16];  // column-major
  float viewport_size[2];
  float pixel_scale;
  uint32_t debug_mode;
  float atlas_size[2];
  uint32_t enable_clip_w_scaling;
  uint32_t pad;
  float depth_range[2];
  uint32_t shape_mode;
  float lod_threshold;
};
static_assert(sizeof(PointUniform) == 112);
static_assert(offsetof(PointUniform, viewport_size) == 64 && offsetof(PointUniform, debug_mode) == 76 &&
              offsetof(PointUniform, atlas_size) == 80 && offsetof(PointUniform, depth_range) == 96 &&
              offsetof(PointUniform, shape_mode) == 104 && offsetof(PointUniform, lod_threshold) == 108);

// Coordinates and sizes of every point are checked first (check_point), then
// the colours: each component finite and within 0..1, else "Instance i has
// invalid color component c: v".
Result<std::vector<PointInstance>, std::string> build_point_instances(const std::vector<PointDef>& points);

class PointRenderer {
 public:
  static gpu::Expected<PointRenderer> create(gpu::PipelineCache& cache, WGPUQueue queue);

  // Writes the instances (buffer grown to max(2n, 1024) when too small);
  // nothing when empty.
  gpu::Status upload(std::span<const PointInstance> instances);
  uint32_t point_count() const { return gpu_.count; }

  void draw_oit(WGPURenderPassEncoder pass, uint32_t width, uint32_t height) const;
  // Point i writes first_id + i (wrapping) on the pixels it colours; with_oit
  // in the accumulation pass with a pick target, drawing its transparency too.
  void draw_pick(WGPURenderPassEncoder pass, uint32_t width, uint32_t height, uint32_t first_id,
                 bool with_oit = false) const;

 private:
  void write_uniform(uint32_t width, uint32_t height) const;

  uint32_t shape_mode_ = 0;
  float lod_threshold_ = 1.0f;
  gpu::Texture default_texture_;
  gpu::TextureView default_view_;
  InstancedObjects gpu_;
};

}  // namespace mervane::vector
