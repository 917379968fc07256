// Model transforms: translate, rotate_x/y/z, scale, scale_uniform,
// compose_trs, look_at_transform, multiply_matrices, invert_matrix,
// compute_normal_matrix.
#include "camera/transform.hpp"
#include "py/camera/mat4_numpy.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(translate, "(tx, ty, tz)", "Create a translation matrix") {
  static const Signature sig{"translate", {"tx", "ty", "tz"}, 3};
  PyObject* a[3];
  parse(sig, args, nargs, kwnames, a);
  const float tx = arg<float>(a[0], "tx"), ty = arg<float>(a[1], "ty"), tz = arg<float>(a[2], "tz");
  return mat4_to_numpy(camera::translation(tx, ty, tz));
}

MERVANE_FUNCTION(rotate_x, "(degrees)", "Create a rotation matrix around X axis (in degrees)") {
  static const Signature sig{"rotate_x", {"degrees"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  return mat4_to_numpy(camera::rotation_x(arg<float>(a[0], "degrees")));
}

MERVANE_FUNCTION(rotate_y, "(degrees)", "Create a rotation matrix around Y axis (in degrees)") {
  static const Signature sig{"rotate_y", {"degrees"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  return mat4_to_numpy(camera::rotation_y(arg<float>(a[0], "degrees")));
}

MERVANE_FUNCTION(rotate_z, "(degrees)", "Create a rotation matrix around Z axis (in degrees)") {
  static const Signature sig{"rotate_z", {"degrees"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  return mat4_to_numpy(camera::rotation_z(arg<float>(a[0], "degrees")));
}

MERVANE_FUNCTION(scale, "(sx, sy, sz)", "Create a scale matrix") {
  static const Signature sig{"scale", {"sx", "sy", "sz"}, 3};
  PyObject* a[3];
  parse(sig, args, nargs, kwnames, a);
  const float sx = arg<float>(a[0], "sx"), sy = arg<float>(a[1], "sy"), sz = arg<float>(a[2], "sz");
  return mat4_to_numpy(camera::scaling(sx, sy, sz));
}

MERVANE_FUNCTION(scale_uniform, "(s)", "Create a uniform scale matrix") {
  static const Signature sig{"scale_uniform", {"s"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  const float s = arg<float>(a[0], "s");
  return mat4_to_numpy(camera::scaling(s, s, s));
}

MERVANE_FUNCTION(compose_trs, "(translation, rotation_degrees, scale)",
                 "Compose a model matrix from separate T, R, S components\n"
                 "Applies transformations in T * R * S order (scale first, then rotate, then translate)") {
  static const Signature sig{"compose_trs", {"translation", "rotation_degrees", "scale"}, 3};
  PyObject* a[3];
  parse(sig, args, nargs, kwnames, a);
  const Vec3 t = vec3_arg(a[0], "translation"), r = vec3_arg(a[1], "rotation_degrees");
  const Vec3 s = vec3_arg(a[2], "scale");
  return mat4_to_numpy(camera::compose_trs(t, r, s));
}

MERVANE_FUNCTION(look_at_transform, "(position, target, up)",
                 "Create a look-at transformation matrix (for objects, not cameras)\n"
                 "This makes an object look towards a target from its position") {
  static const Signature sig{"look_at_transform", {"position", "target", "up"}, 3};
  PyObject* a[3];
  parse(sig, args, nargs, kwnames, a);
  const Vec3 position = vec3_arg(a[0], "position"), target = vec3_arg(a[1], "target");
  const Vec3 up = vec3_arg(a[2], "up");
  return mat4_to_numpy(camera::look_at_transform(position, target, up));
}

MERVANE_FUNCTION(multiply_matrices, "(left, right)",
                 "Multiply two 4x4 matrices (matrix multiplication: left * right)") {
  static const Signature sig{"multiply_matrices", {"left", "right"}, 2};
  PyObject* a[2];
  parse(sig, args, nargs, kwnames, a);
  const Mat4 left = numpy_to_mat4(a[0]);
  const Mat4 right = numpy_to_mat4(a[1]);
  return mat4_to_numpy(camera::mat4_mul(left, right));
}

MERVANE_FUNCTION(invert_matrix, "(matrix)", "Compute the inverse of a 4x4 matrix") {
  static const Signature sig{"invert_matrix", {"matrix"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  return mat4_to_numpy(mat4_inverse(numpy_to_mat4(a[0])));
}

MERVANE_FUNCTION(compute_normal_matrix, "(model_matrix)",
                 "Compute the 3x3 normal matrix from a 4x4 model matrix (Python interface)") {
  static const Signature sig{"compute_normal_matrix", {"model_matrix"}, 1};
  PyObject* a[1];
  parse(sig, args, nargs, kwnames, a);
  return mat4_to_numpy(camera::normal_matrix(numpy_to_mat4(a[0])));
}

}  // namespace mervane::py
