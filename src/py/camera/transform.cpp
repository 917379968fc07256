// Model transforms: translate, rotate_x/y/z, scale, scale_uniform,
// compose_trs, look_at_transform, multiply_matrices, invert_matrix,
// compute_normal_matrix.
#include "camera/transform.hpp"
#include "py/camera/mat4_numpy.hpp"
#include "py/registry.hpp"

namespace mervane::py {

MERVANE_FUNCTION(translate, "(tx, ty, tz)", "Create a translation matrix") {
  // Each value goes through the float protocol and is narrowed to 32 bits, so an int or a NumPy
  // scalar is accepted as well as a float.
  const float tx = arg<float>(a[0]), ty = arg<float>(a[1]), tz = arg<float>(a[2]);
  return mat4_to_numpy(camera::translation(tx, ty, tz));
}

MERVANE_FUNCTION(rotate_x, "(degrees)", "Create a rotation matrix around X axis (in degrees)") {
  // The angle is handed to camera::rotation_x as given, in degrees; the same holds for rotate_y
  // and rotate_z below.
  return mat4_to_numpy(camera::rotation_x(arg<float>(a[0])));
}

MERVANE_FUNCTION(rotate_y, "(degrees)", "Create a rotation matrix around Y axis (in degrees)") {
  return mat4_to_numpy(camera::rotation_y(arg<float>(a[0])));
}

MERVANE_FUNCTION(rotate_z, "(degrees)", "Create a rotation matrix around Z axis (in degrees)") {
  return mat4_to_numpy(camera::rotation_z(arg<float>(a[0])));
}

MERVANE_FUNCTION(scale, "(sx, sy, sz)", "Create a scale matrix") {
  const float sx = arg<float>(a[0]), sy = arg<float>(a[1]), sz = arg<float>(a[2]);
  return mat4_to_numpy(camera::scaling(sx, sy, sz));
}

MERVANE_FUNCTION(scale_uniform, "(s)", "Create a uniform scale matrix") {
  // One factor is used on all three axes, so scale_uniform(2) builds the same matrix as scale(2,
  // 2, 2).
  const float s = arg<float>(a[0]);
  return mat4_to_numpy(camera::scaling(s, s, s));
}

MERVANE_FUNCTION(compose_trs, "(translation, rotation_degrees, scale)",
                 "Compose a model matrix from separate T, R, S components\n"
                 "Applies transformations in T * R * S order (scale first, then rotate, then translate)") {
  // Each of the three arguments must be a tuple of exactly three numbers; a list such as [1, 2, 3]
  // is refused by the tuple converter with a TypeError.
  const Vec3 t = vec3_arg(a[0]), r = vec3_arg(a[1]);
  const Vec3 s = vec3_arg(a[2]);
  return mat4_to_numpy(camera::compose_trs(t, r, s));
}

MERVANE_FUNCTION(look_at_transform, "(position, target, up)",
                 "Create a look-at transformation matrix (for objects, not cameras)\n"
                 "This makes an object look towards a target from its position") {
  const Vec3 position = vec3_arg(a[0]), target = vec3_arg(a[1]);
  const Vec3 up = vec3_arg(a[2]);
  return mat4_to_numpy(camera::look_at_transform(position, target, up));
}

MERVANE_FUNCTION(multiply_matrices, "(left, right)",
                 "Multiply two 4x4 matrices (matrix multiplication: left * right)") {
  // The left matrix is read first, so if both are bad (wrong dtype, not (4, 4), or not
  // C-contiguous), the error reported is the left one's; no product is computed until both
  // convert.
  const Mat4 left = numpy_to_mat4(a[0].object);
  const Mat4 right = numpy_to_mat4(a[1].object);
  return mat4_to_numpy(camera::mat4_mul(left, right));
}

MERVANE_FUNCTION(invert_matrix, "(matrix)", "Compute the inverse of a 4x4 matrix") {
  // The input array is only read and copied into a Mat4, so the caller's array is never changed;
  // the inverse comes back as a new array.
  return mat4_to_numpy(mat4_inverse(numpy_to_mat4(a[0].object)));
}

MERVANE_FUNCTION(compute_normal_matrix, "(model_matrix)",
                 "Compute the 3x3 normal matrix from a 4x4 model matrix (Python interface)") {
  // camera::normal_matrix yields a Mat4 here, so the value reaches Python as a (4, 4) float32
  // array.
  return mat4_to_numpy(camera::normal_matrix(numpy_to_mat4(a[0].object)));
}

}  // namespace mervane::py
