#pragma once
// WGSL sources embedded at build time (every .wgsl file under src/shaders).
#include <span>
#include <string_view>

namespace mervane::shaders {

struct Entry {
  std::string_view name;  // path relative to src/shaders, e.g. "offscreen/brdf_tile.wgsl"
  std::string_view text;
};

std::span<const Entry> table();

// The text of one embedded source, or an empty view when there is none.
inline std::string_view source(std::string_view name) {
  for (const Entry& e : table())
    if (e.name == name) return e.text;
  return {};
}

}  // namespace mervane::shaders
