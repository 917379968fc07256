// hybrid_render: sphere tracing of a signed-distance scene on the CPU.
#include "path_tracing/image.hpp"
#include "py/numpy.hpp"
#include "py/path_tracing/camera_dict.hpp"
#include "py/registry.hpp"
#include "py/sdf/sdf.hpp"
#include "sdf/sphere_trace.hpp"

namespace mervane::py {
namespace {

// A dict's item, else the object's attribute (a failed read is no value).
PyRef camera_value(PyObject* camera, const char* key) {
  if (PyDict_Check(camera)) {
    PyRef k = check(PyUnicode_FromString(key));
    PyObject* item = PyDict_GetItemWithError(camera, k.get());
    if (item) return PyRef::borrow(item);
    check_py_error();
  }
  PyRef attr = PyRef::steal(PyObject_GetAttrString(camera, key));
  if (!attr) PyErr_Clear();
  return attr;
}

// Keys read in the order origin, target, up, fov_degrees; a value that is
// found must convert and be finite.
sdf::TraceCamera read_camera(PyObject* camera) {
  sdf::TraceCamera c;
  if (PyRef v = camera_value(camera, "origin")) c.origin = vec3_tuple(v.get());
  require_finite(c.origin, "origin");
  if (PyRef v = camera_value(camera, "target")) c.target = vec3_tuple(v.get());
  require_finite(c.target, "target");
  if (PyRef v = camera_value(camera, "up")) c.up = vec3_tuple(v.get());
  require_finite(c.up, "up");
  if (PyRef v = camera_value(camera, "fov_degrees")) c.fov_degrees = from_py<float>(v.get());
  require_finite(c.fov_degrees, "fov_degrees");
  return c;
}

}  // namespace

MERVANE_FUNCTION(hybrid_render, "(width, height, scene=None, camera=None)",
                 "Sphere-trace a signed-distance scene on the CPU; returns a (height, width, 4) uint8 array.") {
  const auto width = arg<uint32_t>(a[0]);
  const auto height = arg<uint32_t>(a[1]);
  if (width == 0 || height == 0) raise_value_error("image dimensions must be positive");
  if (auto problem = path_tracing::cpu_image_size_problem(width, height)) raise_value_error(*problem);
  const sdf::SdfScene scene = a[2].given() ? copy_scene(a[2].object) : sdf::SdfScene{};
  const sdf::TraceCamera camera = a[3].given() ? read_camera(a[3].object) : sdf::TraceCamera{};

  // The whole image is allocated before any tracing; a size no allocation
  // can hold is a MemoryError.
  if (!sdf::image_bytes(width, height)) {
    PyErr_NoMemory();
    throw PyErrorSet{};
  }
  uint8_t* pixels = nullptr;
  PyRef image = new_array<uint8_t>({npy_intp(height), npy_intp(width), 4}, &pixels);
  sdf::sphere_trace(scene, camera, width, height, pixels);
  return image.release();
}

}  // namespace mervane::py
