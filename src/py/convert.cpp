/*
 * Implements the out-of-line parts of the conversions: type names and error texts for messages,
 * the argument-name wrapping of TypeErrors, and the scalar, string, tuple and sequence checks the
 * Converter templates call. A failure either raises through the error helpers or throws PyErrorSet
 * with a Python error pending. extract_f32_or_none instead clears any error and returns none.
 */
#include "py/convert.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace mervane::py {

std::string type_name(PyObject* o) {
  // PyType_GetName gives __name__ ("ndarray") rather than a possibly dotted tp_name; on failure
  // the error is cleared and tp_name is used, so building a message never raises.
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(o)));
  if (!name) {
    PyErr_Clear();
    return Py_TYPE(o)->tp_name;
  }
  const char* s = PyUnicode_AsUTF8(name.get());
  if (!s) {
    PyErr_Clear();
    return Py_TYPE(o)->tp_name;
  }
  return s;
}

void raise_conversion(PyObject* o, std::string_view target) {
  raise_type_error("'" + type_name(o) + "' object cannot be converted to '" + std::string(target) + "'");
}

void raise_not_finite(const char* name, float got) {
  // Only non-finite values reach here, so anything that is not NaN is an infinity and its sign
  // picks "inf" or "-inf".
  const char* text = std::isnan(got) ? "NaN" : got > 0 ? "inf" : "-inf";
  raise_value_error(std::string(name) + " must be finite as a 32-bit float (got " + text + ")");
}

void wrap_argument_error(const char* name) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Only an exact TypeError is rewritten; a subclass compares unequal here and is restored
  // untouched.
  if (type != PyExc_TypeError) {
    PyErr_Restore(type, value, tb);
    return;
  }
  PyErr_NormalizeException(&type, &value, &tb);
  PyRef old_type = PyRef::steal(type), old = PyRef::steal(value), old_tb = PyRef::steal(tb);
  PyRef text = PyRef::steal(PyObject_Str(old.get()));
  if (!text) return;  // leave the error from str() pending
  PyRef message = PyRef::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
  if (!message) return;
  PyRef wrapped = PyRef::steal(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!wrapped) return;
  // PyException_GetCause returns a new reference, which PyException_SetCause steals, so the cause
  // moves across without a leak.
  if (PyObject* cause = PyException_GetCause(old.get())) PyException_SetCause(wrapped.get(), cause);
  PyErr_SetObject(PyExc_TypeError, wrapped.get());
}

bool Converter<bool>::from(PyObject* o) {
  if (PyBool_Check(o)) return o == Py_True;
  const char* tn = Py_TYPE(o)->tp_name;
  // NumPy's boolean scalar is matched by type name, without importing numpy; an int such as 1 is
  // refused.
  if (std::strcmp(tn, "numpy.bool_") == 0 || std::strcmp(tn, "numpy.bool") == 0) {
    int t = PyObject_IsTrue(o);
    if (t < 0) throw PyErrorSet{};
    return t != 0;
  }
  raise_conversion(o, "bool");
}

long long int_from_py(PyObject* o, long long min, long long max) {
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  // -1 is a valid result, so only a pending error marks failure; 1.5 fails here with the TypeError
  // from the __index__ protocol.
  if (v == -1 && PyErr_Occurred()) throw PyErrorSet{};
  // For uint8_t, 300 converts but fails v > 255 and gets the same text as a value beyond long
  // long.
  if (overflow || v < min || v > max)
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return v;
}

unsigned long long uint64_from_py(PyObject* o) {
  PyRef index = check(PyNumber_Index(o));
  // A negative or too large value raises the interpreter's own OverflowError.
  unsigned long long u = PyLong_AsUnsignedLongLong(index.get());
  if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PyErrorSet{};
  return u;
}

std::string Converter<std::string>::from(PyObject* o) {
  if (!PyUnicode_Check(o)) raise_conversion(o, "str");
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (!s) throw PyErrorSet{};
  return std::string(s, static_cast<size_t>(n));
}

std::string lowered_str(PyObject* o) {
  if (!PyUnicode_Check(o)) raise_conversion(o, "str");
  // str.lower is taken from the base type, so a str subclass that overrides lower() is still
  // lowered by the builtin.
  PyRef lower = check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), "lower"));
  PyRef low = check(PyObject_CallOneArg(lower.get(), o));
  return from_py<std::string>(low.get());
}

void check_tuple_length(PyObject* o, size_t n) {
  if (!PyTuple_Check(o)) raise_conversion(o, "tuple");
  size_t got = static_cast<size_t>(PyTuple_GET_SIZE(o));
  if (got != n)
    raise_value_error("expected tuple of length " + std::to_string(n) + ", but got tuple of length " +
                      std::to_string(got));
}

void raise_sequence_too_long(const std::string& got) {
  raise_value_error("expected a sequence of at most " + std::to_string(kMaxSequenceItems) + " items (got " + got +
                    ")");
}

void check_sequence_length(PyObject* o, size_t n) {
  if (PyUnicode_Check(o)) raise_type_error("Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) raise_conversion(o, "Sequence");
  Py_ssize_t got = PySequence_Size(o);
  if (got < 0) throw PyErrorSet{};
  if (static_cast<size_t>(got) != n)
    raise_value_error("expected a sequence of length " + std::to_string(n) + " (got " + std::to_string(got) + ")");
}

std::optional<float> extract_f32_or_none(PyRef object) {
  if (!object) {
    PyErr_Clear();
    return std::nullopt;
  }
  const double v = PyFloat_AsDouble(object.get());
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<float>(v);
}

std::array<float, 3> extract_vec3_tuple(PyObject* o) {
  // This check comes first so that the message names 'PyTuple'; check_tuple_length alone would
  // name 'tuple'.
  if (!PyTuple_Check(o)) raise_conversion(o, "PyTuple");
  return from_py<std::array<float, 3>>(o);
}

}  // namespace mervane::py
