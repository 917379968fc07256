#pragma once
// Float-to-integer casts of GPU or file data: truncation toward zero with
// saturation at the target's range; NaN gives 0.
#include <cmath>
#include <concepts>
#include <limits>

namespace mervane {

template <std::integral T, std::floating_point F>
T saturating_cast(F v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<F>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<F>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace mervane
