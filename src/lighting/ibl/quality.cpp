/*
 * Maps each IblQuality to its display or lowercase name by indexing a four-entry table with the
 * enum's value.
 */
#include "lighting/ibl/quality.hpp"

namespace mervane::ibl {

std::string_view quality_name(IblQuality q) {
  constexpr std::string_view kNames[] = {"Low", "Medium", "High", "Ultra"};
  return kNames[static_cast<int>(q)];
}

std::string_view quality_lower_name(IblQuality q) {
  constexpr std::string_view kNames[] = {"low", "medium", "high", "ultra"};
  return kNames[static_cast<int>(q)];
}

}  // namespace mervane::ibl
