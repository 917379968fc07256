#pragma once
// The terrain viewer's vector overlay stack: layers of points, lines and
// triangles with per-vertex colour and feature ids, optionally draped onto the
// loaded heights, drawn over the terrain alpha-blended or through weighted
// blended transparency (draw.hpp). Triangle layers are pickable through the
// viewer's UnifiedPicking. Used only on the viewer's event-loop thread.
//
//   auto& stack = ensure_vector_overlay_stack(scene);
//   uint32_t id = add_vector_layer(stack, scene, &viewer.picking, request);
//   set_vector_layer_opacity(stack, id, 0.5f);
//   remove_vector_layer(stack, id, &viewer.picking);
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "viewer/terrain/vector/layer.hpp"

namespace mervane {
struct UnifiedPicking;
}

namespace mervane::viewer::terrain_scene {

struct ViewerTerrainScene;

// The fields of an AddVectorOverlay command.
struct VectorLayerRequest {
  std::string name;
  std::vector<CommandVertex> vertices;
  std::vector<uint32_t> indices;
  std::string primitive = "triangles";
  bool drape = false;
  float drape_offset = 0.0f;
  float opacity = 1.0f;
  float depth_bias = 0.0f;
  float line_width = 1.0f;  // stored only: lines are drawn 1 px wide
  float point_size = 1.0f;  // stored only: points are drawn 1 px wide
  int32_t z_order = 0;
};

struct VectorOverlayLayer {
  uint32_t id = 0;
  std::string name;
  std::vector<VectorOverlayVertex> vertices;
  std::vector<uint32_t> indices;
  VectorPrimitive primitive = VectorPrimitive::Triangles;
  bool drape = false;
  float drape_offset = 0.0f;
  float opacity = 1.0f;
  float depth_bias = 0.0f;
  float line_width = 1.0f;
  float point_size = 1.0f;
  int32_t z_order = 0;
  bool visible = true;
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  // Absent for a layer whose geometry cannot be drawn (no vertices, indices
  // out of range, non-finite positions, over the device's buffer limit):
  // such a layer is listed and edited like any other but never drawn.
  gpu::Buffer vertex_buffer;  // "vector_overlay_vertices_<id>"
  gpu::Buffer index_buffer;   // "vector_overlay_indices_<id>", absent without indices
  std::string refused;        // why the layer is not drawn, empty when it is
};

struct VectorOverlayStack {
  std::vector<VectorOverlayLayer> layers;  // z_order ascending, equal keys in insertion order
  gpu::Device device;
  gpu::Queue queue;
  gpu::PipelineCache* cache = nullptr;  // the scene's
  uint32_t next_id = 0;
  float global_opacity = 1.0f;
  bool enabled = true;
  bool dirty = false;  // set by every layer change
  // Made by create_vector_overlay_pipelines (from the cache).
  gpu::BindGroupLayout bind_group_layout;  // "vector_overlay_bind_group_layout"
  gpu::RenderPipeline triangles_pipeline;
  gpu::RenderPipeline lines_pipeline;
  gpu::RenderPipeline points_pipeline;
  gpu::RenderPipeline oit_triangles_pipeline;
  gpu::RenderPipeline oit_lines_pipeline;
  gpu::RenderPipeline oit_points_pipeline;
  WGPUTextureFormat pipeline_format = WGPUTextureFormat_Undefined;
  // Set by prepare_vector_overlay_bind_group for the frame's draws.
  gpu::Sampler sampler;  // "vector_overlay_sampler"
  gpu::TextureView sun_vis_view;
};

// The scene's stack, created with its device, queue and cache when absent.
VectorOverlayStack& ensure_vector_overlay_stack(ViewerTerrainScene& scene);

// Adds a visible layer built from `request` (draped on the scene's terrain
// when asked and loaded), prints "[vector_overlay] Added ..." and, for a
// triangle layer with indices, registers its pick layer with `picking` (when
// given) and prints "[picking] Built BVH ...". Returns the new id.
uint32_t add_vector_layer(VectorOverlayStack& stack, const ViewerTerrainScene& scene, UnifiedPicking* picking,
                          const VectorLayerRequest& request);

// Takes out the first layer with `id` (others keep their order), releasing
// its buffers and unregistering its pick layer; false when there is none.
bool remove_vector_layer(VectorOverlayStack& stack, uint32_t id, UnifiedPicking* picking);

VectorOverlayLayer* find_vector_layer(VectorOverlayStack& stack, uint32_t id);

// False when no layer has `id`. The opacity is clamped to 0..1.
bool set_vector_layer_visible(VectorOverlayStack& stack, uint32_t id, bool visible);
bool set_vector_layer_opacity(VectorOverlayStack& stack, uint32_t id, float opacity);

void set_vector_overlays_enabled(VectorOverlayStack& stack, bool enabled);
// Clamped to 0..1.
void set_global_vector_opacity(VectorOverlayStack& stack, float opacity);

// Layer ids in stored (z_order) order.
std::vector<uint32_t> vector_layer_ids(const VectorOverlayStack& stack);

// The visible layers in stored order; the frames draw index n of this list.
std::vector<const VectorOverlayLayer*> visible_vector_layers(const VectorOverlayStack& stack);

}  // namespace mervane::viewer::terrain_scene
