// Depth-of-field functions: camera_dof_params, the f-stop conversions, the
// hyperfocal distance, the depth-of-field range and the circle of confusion.
#include <optional>

#include "camera/dof.hpp"
#include "py/camera/checks.hpp"
#include "py/registry.hpp"

namespace mervane::py {
namespace {

// An optional number: absent or None gives `fallback`.
float number_or(Arg a, float fallback) {
  // Both an absent argument and None give the fallback.
  return arg_or<std::optional<float>>(a, std::nullopt).value_or(fallback);
}

// The parameter's name is passed along so that the RuntimeError raised by raise_if names it.
void require_positive(const char* name, float value) { raise_if(camera::check_positive(name, value)); }

}  // namespace

MERVANE_FUNCTION(camera_dof_params,
                 "(aperture, focus_distance, focal_length, auto_focus=False, auto_focus_speed=2.0)",
                 "Create DOF parameters with validation") {
  const float aperture = arg<float>(a[0]);
  const float focus_distance = arg<float>(a[1]);
  const float focal_length = arg<float>(a[2]);
  // When auto_focus is absent or None it is False.
  const bool auto_focus = arg_or<std::optional<bool>>(a[3], std::nullopt).value_or(false);
  const float speed = number_or(a[4], 2.0f);
  // All five arguments convert before these checks, and the first non-positive value in this order
  // is the one reported. auto_focus has no check.
  require_positive("aperture", aperture);
  require_positive("focus_distance", focus_distance);
  require_positive("focal_length", focal_length);
  require_positive("auto_focus_speed", speed);
  // The checked values come back as a plain 5-tuple in parameter order. Each item is checked
  // before PyTuple_SET_ITEM takes it, so a failure leaves the partly filled tuple for out to
  // release.
  PyRef out = check(PyTuple_New(5));
  PyTuple_SET_ITEM(out.get(), 0, check(to_py(aperture)).release());
  PyTuple_SET_ITEM(out.get(), 1, check(to_py(focus_distance)).release());
  PyTuple_SET_ITEM(out.get(), 2, check(to_py(focal_length)).release());
  PyTuple_SET_ITEM(out.get(), 3, check(to_py(auto_focus)).release());
  PyTuple_SET_ITEM(out.get(), 4, check(to_py(speed)).release());
  return out.release();
}

MERVANE_FUNCTION(camera_f_stop_to_aperture, "(f_stop)", "Convert f-stop to aperture value (reciprocal)") {
  const float f_stop = arg<float>(a[0]);
  // Zero and negative f-stops are refused before the conversion runs.
  require_positive("f_stop", f_stop);
  return to_py(camera::f_stop_to_aperture(f_stop));
}

MERVANE_FUNCTION(camera_aperture_to_f_stop, "(aperture)", "Convert aperture value to f-stop") {
  const float aperture = arg<float>(a[0]);
  require_positive("aperture", aperture);
  return to_py(camera::aperture_to_f_stop(aperture));
}

MERVANE_FUNCTION(camera_hyperfocal_distance, "(focal_length, f_stop, circle_of_confusion=0.03)",
                 "Calculate hyperfocal distance for DOF") {
  const float focal_length = arg<float>(a[0]);
  const float f_stop = arg<float>(a[1]);
  // The circle of confusion is 0.03 when absent or None, and the default must also pass the
  // positivity check.
  const float coc = number_or(a[2], 0.03f);
  require_positive("focal_length", focal_length);
  require_positive("f_stop", f_stop);
  require_positive("circle_of_confusion", coc);
  return to_py(camera::hyperfocal_distance(focal_length, f_stop, coc));
}

MERVANE_FUNCTION(camera_depth_of_field_range,
                 "(focal_length, f_stop, focus_distance, circle_of_confusion=0.03)",
                 "Calculate depth of field range (near and far distances)") {
  const float focal_length = arg<float>(a[0]);
  const float f_stop = arg<float>(a[1]);
  const float focus_distance = arg<float>(a[2]);
  const float coc = number_or(a[3], 0.03f);
  // These checks do not follow parameter order: focus_distance comes before f_stop. With both bad,
  // the message names focus_distance.
  require_positive("focal_length", focal_length);
  require_positive("focus_distance", focus_distance);
  require_positive("f_stop", f_stop);
  require_positive("circle_of_confusion", coc);
  const camera::DofRange r = camera::depth_of_field_range(focal_length, f_stop, focus_distance, coc);
  // The DofRange is returned as a two-float sequence, near distance first and far distance second.
  return to_py(std::array<float, 2>{r.near_distance, r.far_distance});
}

MERVANE_FUNCTION(camera_circle_of_confusion,
                 "(depth, focal_length, aperture, focus_distance, sensor_size=36.0)",
                 "Calculate circle of confusion for a given depth and camera parameters") {
  const float depth = arg<float>(a[0]);
  const float focal_length = arg<float>(a[1]);
  const float aperture = arg<float>(a[2]);
  const float focus_distance = arg<float>(a[3]);
  // sensor_size is 36.0 when absent or None. Every one of the five values, depth included, must be
  // positive, and the checks run in parameter order.
  const float sensor_size = number_or(a[4], 36.0f);
  require_positive("depth", depth);
  require_positive("focal_length", focal_length);
  require_positive("aperture", aperture);
  require_positive("focus_distance", focus_distance);
  require_positive("sensor_size", sensor_size);
  return to_py(camera::circle_of_confusion(depth, focal_length, aperture, focus_distance, sensor_size));
}

}  // namespace mervane::py
