#pragma once
#include <vector>

#include "py/registry.hpp"

namespace mervane::py {

struct Registration {
  const char* name;
  PyMethodDef* function;  // set for a function
  TypeGetter type;        // set for a class
};

std::vector<Registration>& registrations();

}  // namespace mervane::py
