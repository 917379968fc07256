#pragma once
// Registration of module functions and classes. Binding files register
// their entries with static objects; the module entry adds them in the fixed
// order of registration_order.cpp.
//
//   MERVANE_FUNCTION(camera_look_at, "(eye, target, up)", "Build a view matrix.") {
//     auto eye = arg<Vec3f>(a[0]);   // the parsed arguments, see py/args.hpp
//     ...
//     return result;                 // a new reference
//   }
//   MERVANE_FUNCTION_NOARGS(engine_info, "Engine facts.") { return ...; }
#include <span>
#include <string_view>

#include "py/args.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"

namespace mervane::py {

using TypeGetter = PyTypeObject* (*)();

// Both return true so they can initialise a static.
bool register_function(PyMethodDef* def);
bool register_class(const char* name, TypeGetter get);

// Names in registration order (after __doc__ and __version__).
std::span<const char* const> registration_order();

}  // namespace mervane::py

#define MERVANE_FUNCTION(NAME, SIGNATURE, DOC) MERVANE_FUNCTION_PARSED(NAME, SIGNATURE, DOC, #NAME, SIGNATURE)

// A function whose first REQUIRED parameters must be given although its text
// signature shows defaults for some of them.
#define MERVANE_FUNCTION_REQUIRED(NAME, SIGNATURE, REQUIRED, DOC) \
  MERVANE_FUNCTION_PARSED(NAME, SIGNATURE, DOC, #NAME, SIGNATURE, REQUIRED)

#define MERVANE_FUNCTION_PARSED(NAME, SIGNATURE, DOC, ...)                                        \
  static PyObject* NAME##_impl(const ::mervane::py::Args& a);                                      \
  static PyObject* NAME##_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs,                \
                                PyObject* kwnames) {                                               \
    return ::mervane::py::guard([&] {                                                              \
      static const ::mervane::py::Signature sig(__VA_ARGS__);                                      \
      return NAME##_impl(::mervane::py::parse(sig, args, nargs, kwnames));                         \
    });                                                                                            \
  }                                                                                                \
  static PyMethodDef NAME##_def = {#NAME, reinterpret_cast<PyCFunction>(                           \
                                              reinterpret_cast<void (*)()>(NAME##_entry)),         \
                                   METH_FASTCALL | METH_KEYWORDS, #NAME SIGNATURE "\n--\n\n" DOC}; \
  [[maybe_unused]] static const bool NAME##_registered = ::mervane::py::register_function(&NAME##_def); \
  static PyObject* NAME##_impl([[maybe_unused]] const ::mervane::py::Args& a)

#define MERVANE_FUNCTION_NOARGS(NAME, DOC)                                                        \
  static PyObject* NAME##_impl();                                                                 \
  static PyObject* NAME##_entry(PyObject*, PyObject*) {                                           \
    return ::mervane::py::guard([&] { return NAME##_impl(); });                                   \
  }                                                                                               \
  static PyMethodDef NAME##_def = {#NAME, NAME##_entry, METH_NOARGS, #NAME "()\n--\n\n" DOC};      \
  [[maybe_unused]] static const bool NAME##_registered = ::mervane::py::register_function(&NAME##_def); \
  static PyObject* NAME##_impl()
