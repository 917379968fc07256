#pragma once
// Camera checks at the Python boundary: a failed check raises RuntimeError
// with its text. Used by the camera functions and the renderers'
// set_camera_look_at.
#include "camera/camera.hpp"
#include "py/errors.hpp"

namespace mervane::py {

inline void raise_if(const camera::CheckError& e) {
  if (e) raise_runtime_error(*e);
}

inline void validate_camera_look_at(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg,
                                    float znear, float zfar) {
  raise_if(camera::validate_camera_look_at(eye, target, up, fovy_deg, znear, zfar));
}

}  // namespace mervane::py
