#pragma once
// The Python Colormap1D, declared for the bindings that take or return one
// (borrow_arg<colormap::Colormap1D>(obj, "colormap"), new_instance(copy)).
#include "colormap/colormap1d.hpp"
#include "py/class.hpp"

namespace mervane::py {

template <>
struct ClassDef<colormap::Colormap1D> {
  static constexpr const char* name = "Colormap1D";
  static void define(ClassSpec& c);
};

}  // namespace mervane::py
