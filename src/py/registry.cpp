/*
 * Appends every function and class registration to one list in static-initialisation order; both
 * calls return true so a static can hold the result.
 */
#include "py/registry.hpp"

#include "py/registry_internal.hpp"

namespace mervane::py {

std::vector<Registration>& registrations() {
  static std::vector<Registration> list;
  return list;
}

bool register_function(PyMethodDef* def) {
  registrations().push_back({def->ml_name, def, nullptr});
  return true;
}

bool register_class(const char* name, TypeGetter get) {
  registrations().push_back({name, nullptr, get});
  return true;
}

}  // namespace mervane::py
