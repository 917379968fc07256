#include "py/errors.hpp"

namespace mervane::py {

void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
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
  PyErr_SetString(type, message.c_str());
}

}  // namespace mervane::py
