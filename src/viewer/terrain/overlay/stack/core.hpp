#pragma once
// The raster overlay stack of the terrain viewer: decoded RGBA images placed
// in rectangles of the terrain's unit square, flattened on the CPU into the
// "overlay_composite" texture that the PBR bind group samples.
//
//   auto stack = create_overlay_stack(device, queue, cache);
//   auto id = add_overlay_image(**stack, "roads", "roads.png", std::nullopt, 1.0f, 0);
//   build_overlay_composite(**stack, terrain_w, terrain_h);
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/handle.hpp"
#include "gpu/pipeline_cache.hpp"
#include "util/error.hpp"

namespace mervane::viewer::terrain_scene {

enum class OverlayBlend : uint8_t { Normal = 0, Multiply = 1, Overlay = 2 };

struct OverlayStackLayer {
  uint32_t id = 0;
  std::string name;
  std::vector<uint8_t> pixels;  // RGBA8, rows top to bottom
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::array<float, 4>> extent;  // x_min, y_min, x_max, y_max; absent = whole square
  float opacity = 1.0f;
  int32_t z_order = 0;
  bool visible = true;
  OverlayBlend blend_mode = OverlayBlend::Normal;
  gpu::Texture texture;  // "overlay_layer_<id>"
  gpu::TextureView view;
};

struct OverlayStack {
  std::vector<OverlayStackLayer> layers;  // insertion order
  gpu::Device device;
  gpu::Queue queue;
  gpu::Sampler sampler;  // "overlay_stack.sampler"
  gpu::Texture composite;  // "overlay_composite"
  gpu::TextureView composite_view;
  uint32_t composite_width = 0;
  uint32_t composite_height = 0;
  uint32_t next_id = 0;
  bool dirty = true;
};

Result<std::unique_ptr<OverlayStack>, std::string> create_overlay_stack(const gpu::Device& device,
                                                                       const gpu::Queue& queue,
                                                                       gpu::PipelineCache& cache);

// Decodes `path` (format from its content) and appends a visible, normal-blend
// layer; the error text is "Failed to load overlay image '<path>': <cause>" and
// leaves the stack unchanged. Images larger than the device's 2-D texture limit
// are refused from their header, before decoding.
Result<uint32_t, std::string> add_overlay_image(OverlayStack& stack, const std::string& name,
                                                const std::string& path,
                                                std::optional<std::array<float, 4>> extent, float opacity,
                                                int32_t z_order);

// Takes out the first layer with `id`; false when there is none.
bool remove_overlay_layer(OverlayStack& stack, uint32_t id);

OverlayStackLayer* find_overlay_layer(OverlayStack& stack, uint32_t id);

// Whether any layer is visible with opacity above 0.001.
bool any_overlay_visible(const OverlayStack& stack);

// Layer ids ordered by z_order, equal keys in insertion order.
std::vector<uint32_t> overlay_ids_by_z(const OverlayStack& stack);

}  // namespace mervane::viewer::terrain_scene
