#pragma once
// The clamps of the Scene's settings; a NaN gives the lower bound, so no
// setting reaches a shader as NaN.
#include <algorithm>
#include <cmath>

namespace mervane::scene {

// v when above lo, else lo (NaN included).
inline float at_least(float v, float lo) { return std::isnan(v) ? lo : std::max(lo, v); }

// v clamped to [lo, hi]; NaN gives lo.
inline float clamp_or_low(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

}  // namespace mervane::scene
