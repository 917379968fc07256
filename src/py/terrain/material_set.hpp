#pragma once
// The Python class MaterialSet, declared for the bindings that take one as an
// argument (borrow_arg<render::MaterialSet>(obj, "material_set")).
#include "py/class.hpp"
#include "terrain/material_set/material_set.hpp"

namespace mervane::py {

template <>
struct ClassDef<render::MaterialSet> {
  static constexpr const char* name = "MaterialSet";
  static void define(ClassSpec& c);
};

}  // namespace mervane::py
