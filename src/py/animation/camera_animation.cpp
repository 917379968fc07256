// CameraAnimation and CameraState.
#include "animation/camera_animation.hpp"
#include "py/class.hpp"

namespace mervane::py {
namespace {

using animation::CameraAnimation;
using animation::CameraKeyframe;
using animation::CameraState;

CameraAnimation make_camera_animation(PyObject* args, PyObject* kwargs) {
  static const Signature sig{"CameraAnimation.__new__", {}, 0};
  PyObject* unused[1] = {nullptr};
  parse(sig, args, kwargs, unused);
  return CameraAnimation{};
}

PyObject* add_keyframe(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"CameraAnimation.add_keyframe", {"time", "phi", "theta", "radius", "fov"}, 5};
    PyObject* a[5];
    parse(sig, args, nargs, kwnames, a);
    // The receiver is held exclusively while the arguments convert, so a
    // conversion hook that re-enters the animation is refused.
    RefMut<CameraAnimation> me = borrow_mut<CameraAnimation>(self);
    const double time = arg<double>(a[0], "time");
    const double phi = arg<double>(a[1], "phi");
    const double theta = arg<double>(a[2], "theta");
    const double radius = arg<double>(a[3], "radius");
    const double fov = arg<double>(a[4], "fov");
    const CameraKeyframe key{static_cast<float>(time), static_cast<float>(phi), static_cast<float>(theta),
                             static_cast<float>(radius), static_cast<float>(fov)};
    if (!me->add_keyframe(key)) raise_value_error("keyframe time must not be NaN");
    Py_RETURN_NONE;
  });
}

PyObject* get_frame_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"CameraAnimation.get_frame_count", {"fps"}, 1};
    PyObject* a[1];
    parse(sig, args, nargs, kwnames, a);
    Ref<CameraAnimation> me = borrow<CameraAnimation>(self);
    const uint32_t fps = arg<uint32_t>(a[0], "fps");
    return to_py(me->frame_count(fps));
  });
}

PyObject* evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    static const Signature sig{"CameraAnimation.evaluate", {"time"}, 1};
    PyObject* a[1];
    parse(sig, args, nargs, kwnames, a);
    Ref<CameraAnimation> me = borrow<CameraAnimation>(self);
    const double time = arg<double>(a[0], "time");
    std::optional<CameraState> state = me->evaluate(time);
    if (!state) Py_RETURN_NONE;
    return new_instance(*state);
  });
}

float duration(const CameraAnimation& a) { return a.duration(); }
uint64_t keyframe_count(const CameraAnimation& a) { return a.keyframe_count(); }

}  // namespace

template <>
struct ClassDef<animation::CameraAnimation> {
  static constexpr const char* name = "CameraAnimation";
  static void define(ClassSpec& c) {
    c.doc = "Camera animation with keyframe storage and interpolation";
    c.text_signature = "()";
    c.tp_new = constructor<CameraAnimation, make_camera_animation>;
    c.repr = repr<CameraAnimation, animation::repr>;
    c.methods = {
        method("add_keyframe", add_keyframe,
               "add_keyframe($self, time, phi, theta, radius, fov)\n--\n\nAdd a keyframe to the animation"),
        method("get_frame_count", get_frame_count,
               "get_frame_count($self, fps)\n--\n\nGet total frame count for given fps"),
        method("evaluate", evaluate, "evaluate($self, time)\n--\n\nEvaluate camera state at given time")};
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
