// proj_available, gpu_instancing_available_py and reproject_coords: this
// build carries no coordinate reprojection and no GPU instancing path.
#include <string>
#include <vector>

#include "py/registry.hpp"

namespace mervane::py {
namespace {

// One native function behind both availability names.
PyObject* capability_unavailable(PyObject*, PyObject*) { Py_RETURN_FALSE; }

// Both entries share capability_unavailable, so each always returns False.
PyMethodDef proj_available_def = {"proj_available", capability_unavailable, METH_NOARGS,
                                  "proj_available()\n--\n\nCheck if PROJ feature is available (for Python)."};
PyMethodDef gpu_instancing_def = {
    "gpu_instancing_available_py", capability_unavailable, METH_NOARGS,
    "gpu_instancing_available_py()\n--\n\nReturn whether GPU instancing path is available in this build."};
// The calls run while these namespace-scope constants are initialized, registering both functions;
// the bool values themselves are not used.
[[maybe_unused]] const bool proj_available_registered = register_function(&proj_available_def);
[[maybe_unused]] const bool gpu_instancing_registered = register_function(&gpu_instancing_def);

}  // namespace

MERVANE_FUNCTION(reproject_coords, "(coords, from_crs, to_crs)",
                 "Reproject coordinates from one CRS to another (Python binding).") {
  // The arguments are still converted, so a badly typed argument fails with its conversion error
  // before the RuntimeError below is reached.
  [[maybe_unused]] const auto coords = arg<std::vector<FixedSequence<double, 2>>>(a[0]);
  [[maybe_unused]] const auto from_crs = arg<std::string>(a[1]);
  [[maybe_unused]] const auto to_crs = arg<std::string>(a[2]);
  raise_runtime_error("PROJ feature not enabled");
}

}  // namespace mervane::py
