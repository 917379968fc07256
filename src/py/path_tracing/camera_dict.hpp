#pragma once
// The camera dict of the GPU tracers, read by item access: "origin" and
// "look_at" are required tuples (their lookup and conversion errors are
// raised unchanged); "up", "fov_y", "aspect" and "exposure" fall back to
// (0, 1, 0), pi / 4, width / height and 1.0 when missing or unusable.
// "fov_y" is in radians. A value read that is not finite as a 32-bit float
// is refused with ValueError naming its key; but given a floor, the exposure
// is what a kernel takes as max(exposure, floor): NaN is that floor and only
// +inf is refused.
#include <cstdint>
#include <numbers>
#include <optional>

#include "mesh/vec.hpp"
#include "path_tracing/blocks.hpp"
#include "py/args.hpp"
#include "py/pyref.hpp"

namespace mervane::py {

// Vertical field of view (radians) when the dict gives none: 45 degrees.
inline constexpr float kDefaultFovY = std::numbers::pi_v<float> / 4.0f;

struct TracerCamera {
  Vec3f origin;
  Vec3f look_at;
  Vec3f up{0.0f, 1.0f, 0.0f};
  float fov_y = kDefaultFovY;
  float aspect = 1.0f;
  float exposure = 1.0f;
};

// ValueError "<name> must be finite as a 32-bit float (got …)" unless all
// three are.
void require_finite(const Vec3f& v, const char* name);

// A value a kernel takes as max(v, lo): NaN becomes lo; +inf, which has no
// bound to take, is refused like a value stored as given.
float at_least(float v, float lo, const char* name);

// extract_vec3_tuple as a vector.
Vec3f vec3_tuple(PyObject* o);
// The same for a named parameter: a TypeError gets the "argument '<name>': " prefix.
Vec3f vec3_tuple_arg(Arg a);

TracerCamera read_tracer_camera(PyObject* cam, uint32_t width, uint32_t height,
                                std::optional<float> exposure_floor = std::nullopt);

// The frame block of both kernels for this camera: size, camera basis,
// field of view, aspect and exposure; frame index, AOV flags and seeds 0.
path_tracing::Uniforms tracer_uniforms(const TracerCamera& camera, uint32_t width, uint32_t height);

}  // namespace mervane::py
