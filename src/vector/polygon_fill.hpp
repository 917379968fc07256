#pragma once
// Filled polygons with holes drawn offscreen on the shared GPU context: the
// rings are fitted into the image, filled with the even-odd rule on the CPU
// (vector/tess2d.hpp), merged into one vertex and one index buffer and drawn
// in one indexed draw that writes the fill colour (no outline) into an
// Rgba8UnormSrgb image cleared to transparent black. Polygon y grows
// downwards in the image.
#include <cstdint>
#include <string>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"
#include "vector/store.hpp"

namespace mervane::vector {

struct FillPolygon {
  Ring exterior;
  std::vector<Ring> holes;
};

struct FillStyle {
  Rgba fill{0.2f, 0.4f, 0.8f, 1.0f};
  Rgba stroke{0.0f, 0.0f, 0.0f, 1.0f};  // carried in the uniform, never drawn
  float stroke_width = 1.0f;
};

// Vertex buffer element: position in normalised polygon coordinates, uv (0, 0).
struct PolygonVertex {
  float position[2];
  float uv[2];
};
static_assert(sizeof(PolygonVertex) == 16);

// The uniform block of polygon_fill.wgsl.
struct PolygonUniform {
  float transform[16];  // column-major
  float fill_color[4];
  float stroke_color[4];
  float stroke_width;
  float pad[3];
};
static_assert(sizeof(PolygonUniform) == 112);

// All polygons normalised, filled and merged, with the transform that fits
// them into clip space.
struct FillMesh {
  std::vector<PolygonVertex> vertices;
  std::vector<uint32_t> indices;
  float transform[16];
};

// Normalises every ring into a 100-unit square about the origin, fills each
// polygon and merges the results. The fit scale is 2 / max(ex', ey') of the
// normalised rings' extents, so nothing is cropped whatever the image's
// aspect. Errors are the bare messages ("Polygon exterior must have at least
// 3 vertices", "Polygon tessellation failed: ...", ...).
Result<FillMesh, std::string> build_fill_mesh(const std::vector<FillPolygon>& polygons);

// The image, width x height x 4 bytes, rows top to bottom. The size must have
// passed check_target_size. Errors are the RuntimeError texts: "Upload error:
// ..." for refused polygons, "Render error: <GPU text>", and the read-back
// texts of vector/readback.hpp.
Result<std::vector<uint8_t>, std::string> render_polygons_fill(const GpuContext& ctx, uint32_t width,
                                                               uint32_t height,
                                                               const std::vector<FillPolygon>& polygons,
                                                               const FillStyle& style);

}  // namespace mervane::vector
