#pragma once
// GPU side of the mesh path tracer: the hybrid kernel over scene spheres and
// one triangle mesh (every triangle tested per ray), assembled from four WGSL
// library sources, dispatched once per call and read back as RGBA8.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accel/bvh_sah.hpp"
#include "core/gpu_context.hpp"
#include "path_tracing/blocks.hpp"
#include "path_tracing/image.hpp"

namespace mervane::path_tracing {

// The mesh of one render and, once uploaded, its three storage buffers.
// It lives for one call and carries no signed-distance content.
struct HybridScene {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;  // three per triangle, in input row order
  accel::SahBvh bvh;              // nodes root last; tri_indices is not uploaded

  struct MeshBuffers {
    gpu::Buffer vertices;
    gpu::Buffer indices;
    gpu::Buffer bvh;
  };
  std::optional<MeshBuffers> gpu;
};

inline constexpr uint32_t kTraversalMeshOnly = 2;

struct HybridRenderParams {
  HybridScene* scene = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  Uniforms base;
  LightingUniforms lighting;
  uint8_t traversal_mode = kTraversalMeshOnly;
};

// Drops every line whose text, after leading white space, begins with
// "#include" (a CR before a line feed is removed) and joins the rest with
// line feeds.
std::string drop_include_lines(std::string_view source);

// sdf_primitives unchanged, then sdf_operations, hybrid_traversal and
// hybrid_kernel, joined by line feeds. Their include lines are dropped, but
// for hybrid_kernel's include of the uniform block shared with the sphere
// kernel, which takes its line's place.
std::string assemble_hybrid_program();

// Renders on the context's device inside an error scope; pipelines from
// ctx.cache. Uploads the scene's mesh into scene->gpu. Untouched resources
// (accumulation buffer, AOV textures while aov_flags is 0) are minimal
// placeholders. Sizes must already have passed image_size_problem. The
// error is a GPU or read-back message.
Result<Rgba8, std::string> render_hybrid_gpu(const GpuContext& ctx, HybridRenderParams& params);

}  // namespace mervane::path_tracing
