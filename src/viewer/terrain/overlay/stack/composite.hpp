#pragma once
// Flattening the overlay stack: the CPU composite of its visible layers
// (bilinear sampling, normal / multiply / overlay blending) and its upload
// into "overlay_composite".
#include <cstdint>
#include <string>
#include <vector>

#include "util/error.hpp"
#include "viewer/terrain/overlay/stack/core.hpp"

namespace mervane::viewer::terrain_scene {

struct OverlayComposite {
  std::vector<uint8_t> pixels;  // width x height RGBA8
  uint32_t layer_count = 0;     // layers that took part
};

// The composite of `layers` at width x height: layers visible with opacity
// above 0.001, in z_order (stable), over transparent black.
OverlayComposite composite_overlay_layers(const std::vector<OverlayStackLayer>& layers, uint32_t width,
                                          uint32_t height);

// Rebuilds the texture when the stack is dirty or the size changed, and
// prints the coverage and build lines; otherwise does nothing.
Result<void, std::string> build_overlay_composite(OverlayStack& stack, uint32_t width, uint32_t height);

}  // namespace mervane::viewer::terrain_scene
