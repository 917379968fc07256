// geometry_transform_center_py, _scale_py, _flip_axis_py, _swap_axes_py, _bounds_py.
#include "mesh/scale.hpp"
#include "mesh_edit/transform.hpp"
#include "py/mesh/mesh_dict.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

using Triple = std::array<float, 3>;

// Conversions between the Python-facing three-float arrays and Vec3f, used for targets, pivots,
// scales and the returned values.
Vec3f vec3(const Triple& t) { return {t[0], t[1], t[2]}; }
Triple triple(Vec3f v) { return {v.x, v.y, v.z}; }

// (mesh dict, extra) as a new tuple.
template <class T>
PyObject* with_mesh(const MeshBuffers& mesh, const T& extra) {
  PyRef dict = check(mesh_to_dict(mesh));
  PyRef value = check(to_py(extra));
  return check(PyTuple_Pack(2, dict.get(), value.get())).release();
}

}  // namespace

// Every transform here follows one pattern: check the dict argument, copy it into a MeshBuffers,
// edit the copy in place, and return a new dict. The caller's dict is never modified. Without a
// target, Vec3f{} is passed, and the returned triple is the centre from center_mesh.
MERVANE_FUNCTION(geometry_transform_center_py, "(mesh, target=None)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const auto target = arg_or<std::optional<Triple>>(a[1], std::nullopt);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  const Vec3f centre = unwrap(mesh_edit::center_mesh(mesh, target ? vec3(*target) : Vec3f{}));
  return with_mesh(mesh, triple(centre));
}

MERVANE_FUNCTION(geometry_transform_scale_py, "(mesh, scale, pivot=None)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const Triple scale = arg<Triple>(a[1]);
  const auto pivot = arg_or<std::optional<Triple>>(a[2], std::nullopt);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  // scale_mesh reports a bool, returned as the second tuple item; pivot falls back to Vec3f{} like
  // target above.
  const bool flipped = unwrap(scale_mesh(mesh, vec3(scale), pivot ? vec3(*pivot) : Vec3f{}));
  return with_mesh(mesh, flipped);
}

MERVANE_FUNCTION(geometry_transform_flip_axis_py, "(mesh, axis)", "") {
  check_dict_arg(a[0].object, a[0].name);
  // The axis is read as uint64_t; any range check is left to flip_axis, and its error surfaces
  // through unwrap.
  const uint64_t axis = arg<uint64_t>(a[1]);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  const bool flipped = unwrap(mesh_edit::flip_axis(mesh, axis));
  return with_mesh(mesh, flipped);
}

MERVANE_FUNCTION(geometry_transform_swap_axes_py, "(mesh, axis_a, axis_b)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const uint64_t axis_a = arg<uint64_t>(a[1]);
  // Both axes go to swap_axes unchecked here; the bool it reports is returned alongside the mesh.
  const uint64_t axis_b = arg<uint64_t>(a[2]);
  MeshBuffers mesh = mesh_from_dict(a[0].object);
  const bool swapped = unwrap(mesh_edit::swap_axes(mesh, axis_a, axis_b));
  return with_mesh(mesh, swapped);
}

MERVANE_FUNCTION(geometry_transform_bounds_py, "(mesh)", "") {
  check_dict_arg(a[0].object, a[0].name);
  const MeshBuffers mesh = mesh_from_dict(a[0].object);
  const std::optional<mesh_edit::Bounds> b = mesh_edit::mesh_bounds(mesh);
  // When mesh_bounds gives no bounds, Python gets None; otherwise it gets a pair of triples, (min,
  // max).
  if (!b) Py_RETURN_NONE;
  return to_py(std::array<Triple, 2>{triple(b->min), triple(b->max)});
}

}  // namespace mervane::py
