#pragma once
// Batch polygon extrusion on the GPU: the CPU cleans, orients and caps every
// ring (tessellate_polygon_cap), packs the caps and rings, and one compute
// invocation per polygon writes exactly the prism extrude_polygon_prism
// makes for it. Polygon p's vertices start at its output_vertex_offset and
// its indices already include that offset.
//
// Each call makes its own instance (back ends from MERVANE_BACKENDS /
// MERVANE_BACKEND), adapter and device with the default limits, with a
// pipeline cache beside the device, and releases them all on return. Inputs
// beyond the device's limits are refused before any buffer is made.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "mesh/vec.hpp"
#include "webgpu.h"
#include "vector/extrusion.hpp"

namespace mervane::vector {

// One polygon's record for the shader (48 bytes, stride 48).
struct PolygonMeta {
  uint32_t base_vertex_offset;
  uint32_t base_vertex_count;   // C
  uint32_t base_index_offset;
  uint32_t base_index_count;    // T
  uint32_t ring_offset;
  uint32_t ring_count;          // R
  uint32_t output_vertex_offset;
  uint32_t output_index_offset;
  Vec2f bbox_min;
  Vec2f bbox_scale;  // 1 / bbox size per axis, 0 where the size is at most 1e-6
};
static_assert(sizeof(PolygonMeta) == 48);

struct RingVertexPacked {
  Vec2f position;
  float u_coord;
  float pad;
};
static_assert(sizeof(RingVertexPacked) == 16);

struct ExtrusionPack {
  std::vector<PolygonMeta> metas;
  std::vector<Vec2f> base_vertices;
  std::vector<uint32_t> base_indices;
  std::vector<RingVertexPacked> ring_vertices;
  uint64_t vertex_count = 0;  // output totals
  uint64_t index_count = 0;
};

// Caps and packs the rings in order. Errors: "polygon <i> failed tessellation
// (need >=3 valid vertices)" and the u32 overflow texts.
Result<ExtrusionPack, std::string> pack_extrusion(std::span<const std::vector<Vec2f>> rings);

// True when every buffer of the batch fits one storage binding and one
// buffer of a device with `limits`, and the dispatch its workgroup count.
bool extrusion_fits(const ExtrusionPack& pack, const WGPULimits& limits);

// The whole batch: pack, dispatch on the process-wide device, read back. Errors are the
// RuntimeError texts of extrude_polygon_gpu_py; `rings` must not be empty.
Result<ExtrudedPolygon, std::string> extrude_polygons_gpu(std::span<const std::vector<Vec2f>> rings, float height);

}  // namespace mervane::vector
