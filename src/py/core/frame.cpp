// Frame: a rendered image on the GPU, read back on request.
#include "py/core/frame.hpp"

#include "gpu/names.hpp"
#include "py/class.hpp"
#include "py/numpy.hpp"

namespace mervane::py {
namespace {

// A Value-kind FrameError becomes ValueError; every other kind becomes RuntimeError.
[[noreturn]] void raise_frame_error(const FrameError& e) {
  raise(e.kind == FrameError::Kind::Value ? PyExc_ValueError : PyExc_RuntimeError, e.message);
}

// Installed as tp_new, so Frame() called from Python raises instead of building an instance;
// new_frame_object makes them.
Frame refuse_frame(const Args&) { raise_runtime_error("Frame objects are constructed internally by mervane"); }

PyObject* frame_format(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<Frame> me = borrow<Frame>(self);
    return to_py(gpu::texture_format_name(me->format));
  });
}

PyObject* frame_save(PyObject* self, const Args& a) {
  Ref<Frame> me = borrow<Frame>(self);
  const std::string path = arg<std::string>(a[0]);
  // Errors from save_frame keep their Value or Runtime kind through raise_frame_error.
  if (auto saved = save_frame(*me, path); !saved) raise_frame_error(saved.error());
  Py_RETURN_NONE;
}

PyObject* frame_to_numpy(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    Ref<Frame> me = borrow<Frame>(self);
    auto bytes = frame_rgba8(*me);
    if (!bytes) raise_frame_error(bytes.error());
    // The RGBA8 bytes are moved into an array of shape (height, width, 4), the row-major order of
    // the image.
    return adopt_vector(std::move(bytes).value(), {npy_intp(me->height), npy_intp(me->width), 4});
  });
}

// The size attribute reads as (width, height), the reverse of the order in the to_numpy shape.
std::array<uint32_t, 2> frame_size(const Frame& f) { return {f.width, f.height}; }

}  // namespace

template <>
struct ClassDef<Frame> {
  static constexpr const char* name = "Frame";
  static void define(ClassSpec& c) {
    c.text_signature = "()";
    c.tp_new = constructor<Frame, refuse_frame>;
    c.repr = repr<Frame, frame_repr>;
    c.methods = {method_noargs("format", frame_format, "format($self)\n--\n\n"),
                 method<frame_save>("save", "($self, path)"),
                 method_noargs("to_numpy", frame_to_numpy, "to_numpy($self)\n--\n\n")};
    c.getset = {computed_ro<Frame, frame_size>("size")};
  }
};

PyObject* new_frame_object(Frame frame) { return new_instance(std::move(frame)); }

}  // namespace mervane::py

namespace {
using mervane::Frame;
MERVANE_CLASS(Frame);
}  // namespace
