#pragma once
// The Python class Session, declared for the bindings that take one as an
// argument (borrow_arg<Session>(a[i])).
#include "core/session.hpp"
#include "py/class.hpp"

namespace mervane::py {

template <>
struct ClassDef<Session> {
  static constexpr const char* name = "Session";
  static void define(ClassSpec& c);
};

}  // namespace mervane::py
