// CameraAnimation and CameraState.
#include "animation/camera_animation.hpp"
#include "py/class.hpp"

namespace mervane::py {
namespace {

using animation::CameraAnimation;
using animation::CameraKeyframe;
using animation::CameraState;

// The "()" signature takes no arguments, so each new object starts as an empty animation.
CameraAnimation make_camera_animation(const Args&) { return CameraAnimation{}; }

PyObject* add_keyframe(PyObject* self, const Args& a) {
  // The receiver is held exclusively while the arguments convert, so a
  // conversion hook that re-enters the animation is refused.
  RefMut<CameraAnimation> me = borrow_mut<CameraAnimation>(self);
  // All five arguments convert before the keyframe is built, so a failed conversion raises before
  // add_keyframe can change the animation. Each one arrives as a double and is narrowed to float.
  const double time = arg<double>(a[0]);
  const double phi = arg<double>(a[1]);
  const double theta = arg<double>(a[2]);
  const double radius = arg<double>(a[3]);
  const double fov = arg<double>(a[4]);
  const CameraKeyframe key{static_cast<float>(time), static_cast<float>(phi), static_cast<float>(theta),
                           static_cast<float>(radius), static_cast<float>(fov)};
  // add_keyframe returns false for a NaN time, and that becomes a ValueError. This binding checks
  // no other value for being finite.
  if (!me->add_keyframe(key)) raise_value_error("keyframe time must not be NaN");
  Py_RETURN_NONE;
}

PyObject* get_frame_count(PyObject* self, const Args& a) {
  Ref<CameraAnimation> me = borrow<CameraAnimation>(self);
  // fps converts as uint32_t before frame_count is asked.
  const uint32_t fps = arg<uint32_t>(a[0]);
  return to_py(me->frame_count(fps));
}

PyObject* evaluate(PyObject* self, const Args& a) {
  Ref<CameraAnimation> me = borrow<CameraAnimation>(self);
  const double time = arg<double>(a[0]);
  std::optional<CameraState> state = me->evaluate(time);
  // When evaluate gives no state, the Python call returns None. Otherwise the state is copied into
  // a new CameraState object.
  if (!state) Py_RETURN_NONE;
  return new_instance(*state);
}

// These are plain functions so that computed_ro can expose them as read-only properties.
float duration(const CameraAnimation& a) { return a.duration(); }
uint64_t keyframe_count(const CameraAnimation& a) { return a.keyframe_count(); }

}  // namespace

template <>
struct ClassDef<animation::CameraAnimation> {
  static constexpr const char* name = "CameraAnimation";
  static void define(ClassSpec& c) {
    c.doc = "Camera animation with keyframe storage and interpolation";
    c.text_signature = "()";
    // tp_new parses the call against text_signature "()" and then builds the object with
    // make_camera_animation.
    c.tp_new = constructor<CameraAnimation, make_camera_animation>;
    c.repr = repr<CameraAnimation, animation::repr>;
    c.methods = {
        method<add_keyframe>("CameraAnimation.add_keyframe", "($self, time, phi, theta, radius, fov)",
                             "Add a keyframe to the animation"),
        method<get_frame_count>("CameraAnimation.get_frame_count", "($self, fps)",
                                "Get total frame count for given fps"),
        method<evaluate>("CameraAnimation.evaluate", "($self, time)", "Evaluate camera state at given time")};
    c.getset = {computed_ro<CameraAnimation, duration>("duration", "Get animation duration in seconds"),
                computed_ro<CameraAnimation, keyframe_count>("keyframe_count", "Get number of keyframes")};
  }
};

template <>
struct ClassDef<animation::CameraState> {
  static constexpr const char* name = "CameraState";
  static void define(ClassSpec& c) {
    c.doc = "Interpolated camera state at a given time";
    c.repr = repr<CameraState, animation::repr>;
    // The C++ fields phi, theta and fov appear in Python as phi_deg, theta_deg and fov_deg, while
    // radius keeps its name. All four are read-only.
    c.getset = {field_ro<CameraState, &CameraState::phi>("phi_deg"),
                field_ro<CameraState, &CameraState::theta>("theta_deg"),
                field_ro<CameraState, &CameraState::radius>("radius"),
                field_ro<CameraState, &CameraState::fov>("fov_deg")};
  }
};

}  // namespace mervane::py

namespace {
using mervane::animation::CameraAnimation;
using mervane::animation::CameraState;
MERVANE_CLASS(CameraAnimation);
MERVANE_CLASS(CameraState);
}  // namespace
