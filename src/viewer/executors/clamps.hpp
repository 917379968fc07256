#pragma once
// The clamps of the viewer's settings commands.
#include <array>
#include <string>

#include "core/mat4.hpp"

namespace mervane::viewer {

// v when v > 0, else 0 (NaN included).
inline float positive_or_zero(float v) { return v > 0.0f ? v : 0.0f; }

// Two-sided clamp that leaves NaN as it is.
inline float clamp_keep_nan(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// T x R x S from a translation, a unit quaternion (x, y, z, w) and a scale.
Mat4 trs_matrix(const std::array<float, 3>& t, const std::array<float, 4>& q, const std::array<float, 3>& s);

}  // namespace mervane::viewer
