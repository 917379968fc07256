#include "py/errors.hpp"

namespace mervane::py {

namespace {

// Sets `type` with the whole message: a NUL inside (from a path, say) does
// not cut it short, and bytes that are not UTF-8 show as U+FFFD.
void set_error(PyObject* type, const std::string& message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (!text) return;  // the decoding error stays pending
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

}  // namespace

void raise(PyObject* type, const std::string& message) {
  set_error(type, message);
  throw PyErrorSet{};
}

void raise_render_error(const RenderError& e) { raise(PyExc_RuntimeError, e.python_text()); }

PyObject* panic_exception_type() {
  static PyObject* type = nullptr;  // kept for the life of the process
  if (!type) {
    type = PyErr_NewExceptionWithDoc(
        "mervane.PanicException",
        "A fatal error inside the native module (a broken invariant or an unrecoverable GPU failure).",
        PyExc_BaseException, nullptr);
  }
  return type;
}

void set_panic(const std::string& message) {
  PyObject* type = panic_exception_type();
  if (!type) return;  // the creation error stays pending
  set_error(type, message);
}

}  // namespace mervane::py
