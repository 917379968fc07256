#pragma once
// Settings stored unchecked that reach a shader: a NaN or an infinity never
// gets there.
#include <algorithm>
#include <cmath>

namespace mervane {

// v when finite, else 0. A value the shader takes as max(v, 0) goes up as
// std::max(finite_or_zero(v), 0.0f): NaN and infinities give 0.
inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// clamp(v, lo, hi) with NaN giving lo (as max(NaN, lo) does in the shaders)
// and infinities the nearer bound.
inline float clamp_or_low(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// max(v, lo) with NaN giving lo.
inline float max_or_low(float v, float lo) { return std::isnan(v) ? lo : std::max(v, lo); }

}  // namespace mervane
