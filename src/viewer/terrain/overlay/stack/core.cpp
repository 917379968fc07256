/*
 * Manages the overlay stack's layers. It creates the stack, decodes an image into a new layer with
 * its own GPU texture, and removes, finds and orders layers by id. Each add or remove sets dirty,
 * which build_overlay_composite reads to decide whether to re-flatten. Layers stay in insertion
 * order and are sorted by z_order only when read.
 */
#include "viewer/terrain/overlay/stack/core.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "util/image_decode.hpp"
#include "viewer/print_line.hpp"
#include "viewer/terrain/params.hpp"

namespace mervane::viewer::terrain_scene {

Result<std::unique_ptr<OverlayStack>, std::string> create_overlay_stack(const gpu::Device& device,
                                                                       const gpu::Queue& queue,
                                                                       gpu::PipelineCache& cache) {
  // The sampler uses linear filtering with 16× anisotropy. A failure here returns before any stack
  // exists.
  auto sampler = cache.sampler({.label = "overlay_stack.sampler",
                                .mag_filter = WGPUFilterMode_Linear,
                                .min_filter = WGPUFilterMode_Linear,
                                .mipmap_filter = WGPUMipmapFilterMode_Linear,
                                .max_anisotropy = 16});
  if (!sampler) return sampler.error().message;
  auto stack = std::make_unique<OverlayStack>();
  stack->device = device.clone();
  stack->queue = queue.clone();
  stack->sampler = std::move(*sampler);
  return stack;
}

Result<uint32_t, std::string> add_overlay_image(OverlayStack& stack, const std::string& name,
                                                const std::string& path,
                                                std::optional<std::array<float, 4>> extent, float opacity,
                                                int32_t z_order) {
  const std::string failed = "Failed to load overlay image '" + path + "': ";
  // The header's size is checked against the texture limit before any pixel is decoded.
  const uint32_t max_side = gpu::device_limits(stack.device.get()).maxTextureDimension2D;
  auto image = decode_image_file(path, DecodeLimits{.max_side = max_side});
  if (!image) return failed + image.error();

  OverlayStackLayer layer;
  // next_id advances only after every GPU step succeeds, so a failed add consumes no id.
  layer.id = stack.next_id;
  layer.name = name;
  layer.width = image->width;
  layer.height = image->height;
  layer.pixels = std::move(image->pixels);
  layer.extent = extent;
  // A huge or NaN opacity would turn every covered texel white or black.
  layer.opacity = clampf(opacity, 0.0f, 1.0f);
  layer.z_order = z_order;
  // For example, id 3 gives the label overlay_layer_3.
  const std::string label = "overlay_layer_" + std::to_string(layer.id);
  auto texture = gpu::create_texture(stack.device.get(),
                                     {.label = label, .width = layer.width, .height = layer.height,
                                      .format = WGPUTextureFormat_RGBA8UnormSrgb,
                                      .usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst});
  if (!texture) return failed + texture.error().message;
  // The row pitch is width·4 bytes. layer.pixels is still kept on the CPU because the composite is
  // built from it.
  if (auto st = gpu::write_texture_2d(stack.device.get(), stack.queue.get(), texture->get(), layer.pixels.data(),
                                      layer.pixels.size(), layer.width * 4, layer.width, layer.height);
      !st) {
    return failed + st.error().message;
  }
  auto view = gpu::create_view(texture->get(), label);
  if (!view) return failed + view.error().message;
  layer.texture = std::move(*texture);
  layer.view = std::move(*view);

  ++stack.next_id;
  const uint32_t id = layer.id;
  print_line(stdout, "[overlay] Added layer '" + name + "' (id=" + std::to_string(id) + ", " +
                         std::to_string(layer.width) + "x" + std::to_string(layer.height) + ")");
  // The id was copied out above because the layer is moved into the vector here.
  stack.layers.push_back(std::move(layer));
  stack.dirty = true;
  return id;
}

bool remove_overlay_layer(OverlayStack& stack, uint32_t id) {
  // Erasing shifts later layers down, which invalidates any pointer returned by
  // find_overlay_layer.
  auto it = std::find_if(stack.layers.begin(), stack.layers.end(), [&](const auto& l) { return l.id == id; });
  if (it == stack.layers.end()) return false;
  print_line(stdout, "[overlay] Removed layer '" + it->name + "' (id=" + std::to_string(id) + ")");
  stack.layers.erase(it);
  stack.dirty = true;
  return true;
}

// The returned pointer is valid until the next add or remove changes the vector. An unknown id
// gives null.
OverlayStackLayer* find_overlay_layer(OverlayStack& stack, uint32_t id) {
  for (auto& l : stack.layers)
    if (l.id == id) return &l;
  return nullptr;
}

bool any_overlay_visible(const OverlayStack& stack) {
  // This uses the same 0.001 cutoff as the composite's layer selection, so true means at least one
  // layer takes part.
  return std::any_of(stack.layers.begin(), stack.layers.end(),
                     [](const auto& l) { return l.visible && l.opacity > 0.001f; });
}

std::vector<uint32_t> overlay_ids_by_z(const OverlayStack& stack) {
  std::vector<const OverlayStackLayer*> sorted;
  for (const auto& l : stack.layers) sorted.push_back(&l);
  // Only pointers are sorted, so the stack keeps its insertion order. The stable sort keeps equal
  // z_order in that order.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->z_order < b->z_order; });
  std::vector<uint32_t> ids;
  for (const auto* l : sorted) ids.push_back(l->id);
  return ids;
}

}  // namespace mervane::viewer::terrain_scene
