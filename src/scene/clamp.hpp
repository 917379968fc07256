#pragma once
// The one-sided clamp of the Scene's settings: v when above lo, else lo
// (NaN included).
#include <algorithm>
#include <cmath>

namespace mervane::scene {

inline float at_least(float v, float lo) { return std::isnan(v) ? lo : std::max(lo, v); }

}  // namespace mervane::scene
