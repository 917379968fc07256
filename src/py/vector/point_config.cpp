// Point-render settings and the transparency availability flags.
#include "py/registry.hpp"
#include "vector/point_config.hpp"

namespace mervane::py {

// The mode is passed on as an unsigned integer; no range is checked here.
MERVANE_FUNCTION(set_point_shape_mode, "(mode)", "") {
  vector::set_point_shape_mode(arg<uint32_t>(a[0]));
  Py_RETURN_NONE;
}

// The threshold goes through stored_float<Stored::at_least> before it is set.
MERVANE_FUNCTION(set_point_lod_threshold, "(threshold)", "") {
  vector::set_point_lod_threshold(stored_float<Stored::at_least>(a[0]));
  Py_RETURN_NONE;
}

// Both flags return True unconditionally.
MERVANE_FUNCTION_NOARGS(is_weighted_oit_available, "") { Py_RETURN_TRUE; }

MERVANE_FUNCTION_NOARGS(copc_laz_enabled, "") { Py_RETURN_TRUE; }

}  // namespace mervane::py
