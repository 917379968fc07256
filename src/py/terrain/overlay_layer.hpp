#pragma once
// The Python OverlayLayer, declared for the bindings that hold or read layers.
#include "py/class.hpp"
#include "terrain/params/overlay_layer.hpp"

namespace mervane::py {

template <>
struct ClassDef<terrain::OverlayLayer> {
  static constexpr const char* name = "OverlayLayer";
  static void define(ClassSpec& c);
};

}  // namespace mervane::py
