#pragma once
// The Python class IBL, declared for the bindings that take one as an
// argument (borrow_arg<lighting::IBL>(a[i])).
#include "lighting/ibl_wrapper.hpp"
#include "py/class.hpp"

namespace mervane::py {

template <>
struct ClassDef<lighting::IBL> {
  static constexpr const char* name = "IBL";
  static void define(ClassSpec& c);
};

}  // namespace mervane::py
