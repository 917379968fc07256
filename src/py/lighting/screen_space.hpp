#pragma once
// Python classes of the screen-space settings, declared for the bindings that
// take them as arguments (borrow_arg<lighting::SSGISettings>(obj, "settings")).
#include "lighting/screen_space.hpp"
#include "py/class.hpp"

namespace mervane::py {

template <>
struct ClassDef<lighting::SSAOSettings> {
  static constexpr const char* name = "SSAOSettings";
  static void define(ClassSpec& c);
};

template <>
struct ClassDef<lighting::SSGISettings> {
  static constexpr const char* name = "SSGISettings";
  static void define(ClassSpec& c);
};

template <>
struct ClassDef<lighting::SSRSettings> {
  static constexpr const char* name = "SSRSettings";
  static void define(ClassSpec& c);
};

}  // namespace mervane::py
