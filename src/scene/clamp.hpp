#pragma once
// The clamps of the Scene's settings; a NaN gives the lower bound, so no
// setting reaches a shader as NaN.
#include <algorithm>
#include <cmath>

#include "util/finite.hpp"

namespace mervane::scene {

// v when above lo, else lo (NaN included).
inline float at_least(float v, float lo) { return std::isnan(v) ? lo : std::max(lo, v); }

// clamp(v, lo, hi) with NaN giving lo.
using mervane::clamp_or_low;

}  // namespace mervane::scene
