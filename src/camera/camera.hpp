#pragma once
// Camera matrices: right-handed, Y up, looking down -Z. Projections are built
// for a clip depth of -1..1 ("gl") and remapped to 0..1 for the default clip
// space. Checks return the text of the first failure; the bindings raise it
// as RuntimeError.
#include <optional>
#include <string>
#include <string_view>

#include "camera/matrix.hpp"
#include "core/mat4.hpp"

namespace mervane::camera {

enum class ClipSpace { Wgpu, Gl };

// Name of the default (0..1 depth) clip space.
inline constexpr std::string_view kDefaultClipSpaceName = "wgpu";

// Text of a failed check; empty on success.
using CheckError = std::optional<std::string>;

// All nine components finite.
CheckError check_finite_vectors(const Vec3& eye, const Vec3& target, const Vec3& up);
// Fails when the view direction and up are (near) parallel, eye equals
// target, or up is zero.
CheckError check_up_not_colinear(const Vec3& eye, const Vec3& target, const Vec3& up);
CheckError check_fovy(float fovy_deg);
CheckError check_aspect(float aspect);
CheckError check_znear(float znear);
CheckError check_zfar(float zfar, float znear);
CheckError check_left_right(float left, float right);
CheckError check_bottom_top(float bottom, float top);
// The clip space of a name, matched byte for byte; an error text otherwise.
std::optional<ClipSpace> parse_clip_space(std::string_view name);
std::string clip_space_error();

// The checks of a look-at camera, in order: finite vectors, up not colinear,
// fovy, znear, zfar. Shared by the renderers' set_camera_look_at.
CheckError validate_camera_look_at(const Vec3& eye, const Vec3& target, const Vec3& up, float fovy_deg,
                                   float znear, float zfar);

// View matrix for a view direction (need not be normalised).
Mat4 view_matrix_look_to(const Vec3& eye, const Vec3& dir, const Vec3& up);
Mat4 view_matrix_look_at(const Vec3& eye, const Vec3& target, const Vec3& up);
// The same, safe at the poles: when the view direction is (nearly) parallel
// to `up`, a world axis across the view direction serves as up, so the
// matrix never holds NaN. Shared by the terrain renderer and its cameras.
Mat4 view_matrix_look_at_pole_safe(const Vec3& eye, const Vec3& target, const Vec3& up);

Mat4 perspective(float fovy_deg, float aspect, float znear, float zfar, ClipSpace clip);
Mat4 orthographic(float left, float right, float bottom, float top, float znear, float zfar, ClipSpace clip);

}  // namespace mervane::camera
