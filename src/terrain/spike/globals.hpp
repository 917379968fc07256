#pragma once
// The uniform state of the tiled terrain renderer and the 176-byte Globals
// block composed from it.
#include <cstdint>

#include "core/mat4.hpp"
#include "terrain/raster_pipeline.hpp"

namespace mervane::terrain {

struct SpikeUniforms {
  float sun_exposure[4] = {0.4319342f, 0.8638684f, 0.2591605f, 1.0f};  // normalize(0.5, 1, 0.3), exposure 1
  float spacing = 1.0f;
  float height_min = -0.5f;
  float height_max = 0.5f;
  float exaggeration = 1.0f;
  uint32_t palette_index = 0;
  float lod_morph = 1.0f;
  float coarse_factor = 1.0f;
  float skirt_depth = 0.0f;
  uint32_t skirt_mask = 15;  // bits: left, right, bottom, top
};

// View and projection taken from `current`, the rest from `u`.
Globals compose_globals(const SpikeUniforms& u, const Globals& current);

// A look-at view and a perspective projection (depth 0..1), single precision.
struct SpikeCamera {
  Mat4 view;
  Mat4 proj;
};
SpikeCamera spike_camera(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg, float znear,
                         float zfar, uint32_t width, uint32_t height);

// The construction block: eye (3, 2, 3) looking at the origin, up +Y, 45
// degrees, near 0.1, far 100, aspect width / height.
Globals initial_globals(const SpikeUniforms& u, uint32_t width, uint32_t height);

// `globals` with the camera's matrices.
Globals with_camera(Globals globals, const SpikeCamera& camera);

}  // namespace mervane::terrain
