#pragma once
// The 256 x 1 R32Float height-curve lookup table of the terrain shader.
#include <span>
#include <string>

#include "gpu/handle.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

struct HeightCurveLutTexture {
  gpu::Texture texture;  // "terrain.height_curve_lut"
  gpu::TextureView view;
};

// Exactly 256 values, else "height_curve_lut must have length 256" and
// nothing is created.
Result<HeightCurveLutTexture, std::string> create_height_curve_lut(WGPUDevice device, WGPUQueue queue,
                                                                   std::span<const float> values);

}  // namespace mervane::terrain
