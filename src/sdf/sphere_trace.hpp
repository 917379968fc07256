#pragma once
// The CPU sphere tracer: one primary ray per pixel marched through a
// signed-distance scene, coloured flat by the material id of the hit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "mesh/vec.hpp"
#include "sdf/scene.hpp"

namespace mervane::sdf {

struct TraceCamera {
  Vec3f origin{0.0f, 0.0f, 5.0f};
  Vec3f target{0.0f, 0.0f, 0.0f};
  Vec3f up{0.0f, 1.0f, 0.0f};
  float fov_degrees = 45.0f;  // vertical
};

inline constexpr std::array<uint8_t, 4> kBackground{153, 178, 229, 255};

// RGBA of a hit on material `id`; ids past the palette look like id 0.
std::array<uint8_t, 4> material_colour(uint32_t id);

// width x height x 4, or none when that byte count exceeds what one
// allocation can address (a signed 64-bit size).
std::optional<size_t> image_bytes(uint32_t width, uint32_t height);

// Fills `rgba` (image_bytes(width, height) bytes, row 0 at the top) with the
// traced image: at most 128 scene evaluations per ray, hit below 0.001,
// miss beyond distance 100. Sizes must be positive.
void sphere_trace(const SdfScene& scene, const TraceCamera& camera, uint32_t width, uint32_t height, uint8_t* rgba);

}  // namespace mervane::sdf
