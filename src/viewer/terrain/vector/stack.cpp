/*
 * Keeps the terrain viewer's ordered list of vector layers and their GPU buffers. add_vector_layer
 * builds a layer from a request, drapes it, gives it the next id, uploads it through
 * geometry_fault and upload, inserts it by z_order and, for indexed triangle layers, hands the
 * command geometry to register_triangles for picking. The setters and remove_vector_layer find
 * layers by id, edit them and set dirty; the draw code later walks visible_vector_layers. Layers
 * live by value in the stack's vector, so a pointer from find_vector_layer or
 * visible_vector_layers lasts only until the next add or remove.
 */
#include "viewer/terrain/vector/stack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "accel/bvh_median.hpp"
#include "gpu/resources.hpp"
#include "picking/unified.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/params.hpp"
#include "viewer/terrain/scene.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

// Why `layer` cannot be drawn, or empty.
std::string geometry_fault(const VectorOverlayLayer& layer) {
  // Checks run in this order and the first fault found becomes the layer's reason; an empty index
  // list passes, since such a layer draws without one.
  if (layer.vertices.empty()) return "no vertices";
  if (layer.vertices.size() > std::numeric_limits<uint32_t>::max() ||
      layer.indices.size() > std::numeric_limits<uint32_t>::max())
    return "too many vertices or indices";
  for (const VectorOverlayVertex& v : layer.vertices)
    if (!std::isfinite(v.position[0]) || !std::isfinite(v.position[1]) || !std::isfinite(v.position[2]))
      return "non-finite vertex position";
  const size_t n = layer.vertices.size();
  for (uint32_t i : layer.indices)
    if (i >= n) return "index " + std::to_string(i) + " out of range for " + std::to_string(n) + " vertices";
  return {};
}

void upload(VectorOverlayStack& stack, VectorOverlayLayer& layer) {
  // Set before any buffer is made, so an empty reason means the geometry passed; a later buffer
  // failure replaces it with the device's message.
  layer.refused = geometry_fault(layer);
  if (!layer.refused.empty()) return;
  // The buffer labels use the id, so add_vector_layer must assign it before calling here.
  const std::string id = std::to_string(layer.id);
  auto vertices = gpu::create_buffer_with_data(stack.device.get(), "vector_overlay_vertices_" + id,
                                               layer.vertices.data(), layer.vertices.size() * sizeof(VectorOverlayVertex),
                                               WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
  if (!vertices) {
    layer.refused = vertices.error().message;
    return;
  }
  if (!layer.indices.empty()) {
    auto indices = gpu::create_buffer_with_data(stack.device.get(), "vector_overlay_indices_" + id,
                                                layer.indices.data(), layer.indices.size() * sizeof(uint32_t),
                                                WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst);
    if (!indices) {
      layer.refused = indices.error().message;
      return;
    }
    layer.index_buffer = std::move(*indices);
  }
  // Kept on the layer only after any index buffer has been made, so a failed index upload leaves
  // the layer with no vertex buffer either.
  layer.vertex_buffer = std::move(*vertices);
}

void register_triangles(UnifiedPicking& picking, const VectorOverlayLayer& layer,
                        const std::vector<CommandVertex>& command_vertices) {
  // Pick geometry uses the command's own positions, before any draping, and the raw float feature
  // ids.
  std::vector<Vec3f> positions;
  std::vector<float> feature_ids;
  positions.reserve(command_vertices.size());
  feature_ids.reserve(command_vertices.size());
  for (const CommandVertex& v : command_vertices) {
    positions.push_back({v[0], v[1], v[2]});
    feature_ids.push_back(v[7]);
  }
  std::vector<std::array<uint32_t, 3>> triangles;
  triangles.reserve(layer.indices.size() / 3);
  // Indices are read three at a time and a trailing one or two are dropped, so 7 indices give 2
  // triangles.
  for (size_t i = 0; i + 2 < layer.indices.size(); i += 3)
    triangles.push_back({layer.indices[i], layer.indices[i + 1], layer.indices[i + 2]});
  auto bvh = accel::build_bvh_cpu(positions, triangles);
  // A failed BVH build registers nothing and prints nothing.
  if (!bvh) return;
  const size_t nodes = bvh->nodes.size();
  register_pick_layer(picking, build_pick_layer(positions, triangles, feature_ids, layer.id, layer.name, *bvh));
  print_line(stdout, "[picking] Built BVH for layer " + std::to_string(layer.id) + " (" + std::to_string(nodes) +
                         " nodes)");
}

}  // namespace

VectorOverlayStack& ensure_vector_overlay_stack(ViewerTerrainScene& scene) {
  // Created once per scene; later calls return the same stack with its device and queue clones and
  // the scene's cache pointer.
  if (!scene.vector_overlays) {
    scene.vector_overlays = std::make_unique<VectorOverlayStack>();
    scene.vector_overlays->device = scene.device.clone();
    scene.vector_overlays->queue = scene.queue.clone();
    scene.vector_overlays->cache = scene.cache;
  }
  return *scene.vector_overlays;
}

uint32_t add_vector_layer(VectorOverlayStack& stack, const ViewerTerrainScene& scene, UnifiedPicking* picking,
                          const VectorLayerRequest& request) {
  VectorOverlayLayer layer;
  layer.name = request.name;
  layer.vertices = overlay_vertices(request.vertices);
  layer.indices = request.indices;
  layer.primitive = parse_vector_primitive(request.primitive);
  layer.drape = request.drape;
  layer.drape_offset = request.drape_offset;
  // Only opacity is clamped; depth_bias, the sizes and z_order are stored as given.
  layer.opacity = clampf(request.opacity, 0.0f, 1.0f);
  layer.depth_bias = request.depth_bias;
  layer.line_width = request.line_width;
  layer.point_size = request.point_size;
  layer.z_order = request.z_order;
  layer.vertex_count = static_cast<uint32_t>(std::min<size_t>(layer.vertices.size(), UINT32_MAX));
  layer.index_count = static_cast<uint32_t>(std::min<size_t>(layer.indices.size(), UINT32_MAX));
  // Without a loaded terrain, or with drape off, drape_offset is only stored and never added to
  // the positions.
  if (request.drape && scene.terrain && !layer.vertices.empty()) {
    const ViewerTerrainData& t = *scene.terrain;
    drape_vertices(layer.vertices,
                   {.heights = t.heights,
                    .width = t.width,
                    .height = t.height,
                    .min_height = t.min_height,
                    .max_height = t.max_height,
                    .zscale = scene.params.zscale},
                   request.drape_offset);
  }
  // Ids rise by one per add and are not handed out again after a remove.
  layer.id = stack.next_id++;
  upload(stack, layer);
  const uint32_t id = layer.id;
  // Moved in after upload so the buffers travel with it; stable_sort then keeps earlier layers
  // ahead of later ones with the same z_order.
  stack.layers.push_back(std::move(layer));
  std::stable_sort(stack.layers.begin(), stack.layers.end(),
                   [](const VectorOverlayLayer& a, const VectorOverlayLayer& b) { return a.z_order < b.z_order; });
  stack.dirty = true;
  print_line(stdout, "[vector_overlay] Added '" + request.name + "' with " + std::to_string(request.vertices.size()) +
                         " vertices (id=" + std::to_string(id) + ")");
  // The local layer was moved from and the sort may have shifted it, so it is looked up again by
  // id.
  const VectorOverlayLayer& added = *find_vector_layer(stack, id);
  // A refused layer gets no pick layer, and only Triangles with indices are pickable, so strips
  // and index-free triangle lists are not.
  if (!added.refused.empty())
    print_line(stderr, "[vector_overlay] id=" + std::to_string(id) + " is not drawn: " + added.refused);
  else if (picking && added.primitive == VectorPrimitive::Triangles && !added.indices.empty())
    register_triangles(*picking, added, request.vertices);
  return id;
}

bool remove_vector_layer(VectorOverlayStack& stack, uint32_t id, UnifiedPicking* picking) {
  auto it = std::find_if(stack.layers.begin(), stack.layers.end(),
                         [id](const VectorOverlayLayer& l) { return l.id == id; });
  if (it == stack.layers.end()) return false;
  stack.layers.erase(it);
  // Unregistered by id whether or not a pick layer was ever built for it.
  if (picking) unregister_pick_layer(*picking, id);
  stack.dirty = true;
  return true;
}

VectorOverlayLayer* find_vector_layer(VectorOverlayStack& stack, uint32_t id) {
  for (VectorOverlayLayer& l : stack.layers)
    if (l.id == id) return &l;
  return nullptr;
}

bool set_vector_layer_visible(VectorOverlayStack& stack, uint32_t id, bool visible) {
  VectorOverlayLayer* l = find_vector_layer(stack, id);
  if (!l) return false;
  l->visible = visible;
  stack.dirty = true;
  return true;
}

bool set_vector_layer_opacity(VectorOverlayStack& stack, uint32_t id, float opacity) {
  VectorOverlayLayer* l = find_vector_layer(stack, id);
  if (!l) return false;
  l->opacity = clampf(opacity, 0.0f, 1.0f);
  stack.dirty = true;
  return true;
}

// Unlike the per-layer setters, this and set_global_vector_opacity leave dirty unchanged.
void set_vector_overlays_enabled(VectorOverlayStack& stack, bool enabled) { stack.enabled = enabled; }

void set_global_vector_opacity(VectorOverlayStack& stack, float opacity) {
  stack.global_opacity = clampf(opacity, 0.0f, 1.0f);
}

std::vector<uint32_t> vector_layer_ids(const VectorOverlayStack& stack) {
  std::vector<uint32_t> ids;
  for (const VectorOverlayLayer& l : stack.layers) ids.push_back(l.id);
  return ids;
}

std::vector<const VectorOverlayLayer*> visible_vector_layers(const VectorOverlayStack& stack) {
  std::vector<const VectorOverlayLayer*> out;
  for (const VectorOverlayLayer& l : stack.layers)
    if (l.visible) out.push_back(&l);
  return out;
}

}  // namespace mervane::viewer::terrain_scene
