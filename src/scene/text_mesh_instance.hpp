#pragma once
// One extruded text mesh of the Scene: its GPU buffers, transform, colour,
// light and material. The record owns its buffers.
#include <array>
#include <cstdint>

#include "core/mat4.hpp"
#include "gpu/handle.hpp"

namespace mervane::scene {

struct TextMeshInstance {
  Mat4 transform = mat4_identity();
  std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
  gpu::Buffer vertex_buffer;  // "text3d_vbuf"; none for a mesh without geometry
  gpu::Buffer index_buffer;   // "text3d_ibuf"; likewise
  uint32_t index_count = 0;
  uint32_t vertex_count = 0;
  std::array<float, 3> light_dir{-0.5f, -1.0f, -0.3f};  // travelling down: light from above
  float light_intensity = 1.0f;
  float metallic = 0.0f;
  float roughness = 1.0f;
};

}  // namespace mervane::scene
