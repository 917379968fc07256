#pragma once
// The Python TerrainRenderParams: the parsed record with the Python objects
// it keeps (overlay layers, required section objects, the configuration).
// Immutable; renderers borrow it shared (borrow_arg<TerrainRenderParamsObject>).
#include <array>
#include <vector>

#include "py/class.hpp"
#include "terrain/params/record.hpp"

namespace mervane::py {

struct TerrainRenderParamsObject {
  // Kept section objects, in this order.
  static constexpr const char* kKeptSections[] = {"light", "ibl",      "shadows",  "triplanar",
                                                  "pom",   "lod",      "sampling", "clamp"};

  terrain::TerrainRenderParams values;
  std::vector<PyRef> overlays;  // OverlayLayer objects, in the given order
  std::array<PyRef, 8> sections;
  PyRef python_object;
};

template <>
struct ClassDef<TerrainRenderParamsObject> {
  static constexpr const char* name = "TerrainRenderParams";
  static void define(ClassSpec& c);
};

}  // namespace mervane::py
