#pragma once
// Error policy at the Python boundary.
//  - Inside a binding, a Python error is raised by setting it and throwing
//    PyErrorSet (see raise()); every entry point runs its body in guard(),
//    which turns that into a null return.
//  - A RenderError becomes RuntimeError "[Kind] Kind error: message".
//  - gpu::ForkedProcessError (GPU use in a child forked after the parent used
//    the GPU) becomes RuntimeError with its text.
//  - Any other C++ exception escaping a body is a broken invariant: it reaches
//    Python as mervane.PanicException (a BaseException) with its text.
//    std::bad_alloc becomes MemoryError.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "gpu/fork_guard.hpp"
#include "py/pyref.hpp"
#include "util/error.hpp"

namespace mervane::py {

// Thrown after a Python exception has been set.
struct PyErrorSet {};

// A fatal error inside a call; reaches Python as PanicException.
struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void raise(PyObject* type, const std::string& message);
[[noreturn]] inline void raise_type_error(const std::string& m) { raise(PyExc_TypeError, m); }
[[noreturn]] inline void raise_value_error(const std::string& m) { raise(PyExc_ValueError, m); }
[[noreturn]] inline void raise_runtime_error(const std::string& m) { raise(PyExc_RuntimeError, m); }
[[noreturn]] inline void raise_index_error(const std::string& m) { raise(PyExc_IndexError, m); }
[[noreturn]] inline void raise_io_error(const std::string& m) { raise(PyExc_OSError, m); }
// Throws PyErrorSet when a Python error is pending (after a C API call).
inline void check_py_error() {
  if (PyErr_Occurred()) throw PyErrorSet{};
}
// Throws PyErrorSet when `o` is null (a failed C API call), else owns it.
inline PyRef check(PyObject* o) {
  if (!o) throw PyErrorSet{};
  return PyRef::steal(o);
}

// RuntimeError in the Python form of a RenderError.
[[noreturn]] void raise_render_error(const RenderError& e);
// Unwraps a Result, raising its RenderError.
template <class T>
T unwrap(Result<T>&& r) {
  if (!r) raise_render_error(r.error());
  return std::move(r).value();
}
inline void unwrap(VoidResult&& r) {
  if (!r) raise_render_error(r.error());
}

// The PanicException type (created once; module "mervane").
PyObject* panic_exception_type();
// Sets PanicException with `message` as the pending error.
void set_panic(const std::string& message);

// Runs `body` (returning PyObject* or int) and maps exceptions as above.
template <class F>
auto guard(F&& body) noexcept -> decltype(body()) {
  using R = decltype(body());
  constexpr R failure = [] {
    if constexpr (std::is_pointer_v<R>) return R(nullptr);
    else return R(-1);
  }();
  try {
    return body();
  } catch (const PyErrorSet&) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const gpu::ForkedProcessError& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (const std::exception& e) {
    set_panic(e.what());
  } catch (...) {
    set_panic("unknown native error");
  }
  return failure;
}

}  // namespace mervane::py
