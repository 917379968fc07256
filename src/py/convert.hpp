#pragma once
// Conversions between Python objects and C++ values.
//   from_py<T>(obj)  raises (throws PyErrorSet) with the texts below;
//   arg<T>(obj, "name") is the same for a named parameter: a TypeError gets
//   the prefix "argument 'name': ";
//   to_py(value)     returns a new reference.
// Floats are narrowed to 32 bits where the target is float; integers are
// range-checked (OverflowError); bool is strict (bool or numpy.bool only).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "py/errors.hpp"

namespace mervane::py {

// Python's __name__ of the object's type ("str", "ndarray", "PickResult").
std::string type_name(PyObject* o);
// TypeError "'<type>' object cannot be converted to '<target>'".
[[noreturn]] void raise_conversion(PyObject* o, std::string_view target);

// Rewrites a pending exception that is exactly TypeError as
// "argument '<name>': <text>", keeping its cause. Others pass unchanged.
void wrap_argument_error(const char* name);

template <class T>
struct Converter;  // specialised below: static T from(PyObject*); static PyObject* to(const T&)

template <class T>
T from_py(PyObject* o) {
  return Converter<T>::from(o);
}

template <class T>
T arg(PyObject* o, const char* name) {
  try {
    return Converter<T>::from(o);
  } catch (const PyErrorSet&) {
    wrap_argument_error(name);
    throw;
  }
}

// An optional parameter: absent (null) gives `fallback`; None is converted
// like any other value (use std::optional<T> to accept it).
template <class T>
T arg_or(PyObject* o, const char* name, T fallback) {
  if (!o) return fallback;
  return arg<T>(o, name);
}

template <class T>
PyObject* to_py(const T& v) {
  return Converter<T>::to(v);
}

// ---- scalars ---------------------------------------------------------------

template <>
struct Converter<double> {
  static double from(PyObject* o) {
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw PyErrorSet{};
    return v;
  }
  static PyObject* to(double v) { return PyFloat_FromDouble(v); }
};

template <>
struct Converter<float> {
  static float from(PyObject* o) { return static_cast<float>(Converter<double>::from(o)); }
  static PyObject* to(float v) { return PyFloat_FromDouble(v); }
};

template <>
struct Converter<bool> {
  static bool from(PyObject* o);
  static PyObject* to(bool v) { return PyBool_FromLong(v); }
};

// Integers: anything with __index__; OverflowError outside the type's range
// (for 64-bit unsigned targets, the interpreter's own error and text).
long long int_from_py(PyObject* o, long long min, long long max);
unsigned long long uint64_from_py(PyObject* o);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Converter<T> {
  static T from(PyObject* o) {
    if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, unsigned long> ||
                  std::is_same_v<T, unsigned long long>) {
      return static_cast<T>(uint64_from_py(o));
    } else {
      return static_cast<T>(int_from_py(o, static_cast<long long>(std::numeric_limits<T>::min()),
                                        static_cast<long long>(std::numeric_limits<T>::max())));
    }
  }
  static PyObject* to(T v) {
    if constexpr (std::is_signed_v<T>) return PyLong_FromLongLong(v);
    else return PyLong_FromUnsignedLongLong(v);
  }
};

template <>
struct Converter<std::string> {
  static std::string from(PyObject* o);
  static PyObject* to(const std::string& v) {
    return PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size()));
  }
};

// A bytes object (or subclass) read in place; the view is valid while the
// object lives (for an argument: the call). Anything else is TypeError
// "'<type>' object cannot be converted to 'PyBytes'".
struct BytesView {
  std::string_view bytes;
};

template <>
struct Converter<BytesView> {
  static BytesView from(PyObject* o) {
    if (!PyBytes_Check(o)) raise_conversion(o, "PyBytes");
    return {{PyBytes_AS_STRING(o), static_cast<size_t>(PyBytes_GET_SIZE(o))}};
  }
};

// A str lower-cased by str.lower of the base type (full Unicode mapping);
// the conversion error of std::string for anything else.
std::string lowered_str(PyObject* o);

// ---- composites ------------------------------------------------------------

template <class T>
struct Converter<std::optional<T>> {
  static std::optional<T> from(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return Converter<T>::from(o);
  }
  static PyObject* to(const std::optional<T>& v) {
    if (!v) Py_RETURN_NONE;
    return Converter<T>::to(*v);
  }
};

// A tuple (or tuple subclass) of exactly N items; lists are refused.
void check_tuple_length(PyObject* o, size_t n);

template <class T, size_t N>
struct Converter<std::array<T, N>> {
  static std::array<T, N> from(PyObject* o) {
    check_tuple_length(o, N);
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = Converter<T>::from(PyTuple_GET_ITEM(o, i));
    return out;
  }
  static PyObject* to(const std::array<T, N>& v) {
    PyRef t = check(PyTuple_New(N));
    for (size_t i = 0; i < N; ++i) PyTuple_SET_ITEM(t.get(), i, check(Converter<T>::to(v[i])).release());
    return t.release();
  }
};

// A tuple (or tuple subclass) of exactly two items, converted in order;
// lists are refused as for std::array.
template <class A, class B>
struct Converter<std::pair<A, B>> {
  static std::pair<A, B> from(PyObject* o) {
    check_tuple_length(o, 2);
    A first = Converter<A>::from(PyTuple_GET_ITEM(o, 0));
    return {std::move(first), Converter<B>::from(PyTuple_GET_ITEM(o, 1))};
  }
  static PyObject* to(const std::pair<A, B>& v) {
    PyRef a = check(Converter<A>::to(v.first));
    PyRef b = check(Converter<B>::to(v.second));
    return check(PyTuple_Pack(2, a.get(), b.get())).release();
  }
};

// Most items a sequence converts to a vector (the mesh vertex limit). An
// array (any buffer-protocol object: its length is its shape) claiming more,
// a zero-stride view for one, is refused at once; any other sequence when it
// yields more, since a claimed length is only a hint.
inline constexpr size_t kMaxSequenceItems = size_t{1} << 27;

// ValueError "expected a sequence of at most <kMaxSequenceItems> items (got <got>)".
[[noreturn]] void raise_sequence_too_long(const std::string& got);

// Any sequence except str, of at most kMaxSequenceItems items; each item
// converted. Returned as a list.
template <class T>
struct Converter<std::vector<T>> {
  static std::vector<T> from(PyObject* o) {
    if (PyUnicode_Check(o)) raise_type_error("Can't extract `str` to `Vec`");
    if (!PySequence_Check(o)) raise_conversion(o, "Sequence");
    Py_ssize_t n = PySequence_Size(o);
    if (n < 0) throw PyErrorSet{};
    if (PyObject_CheckBuffer(o) && static_cast<size_t>(n) > kMaxSequenceItems)
      raise_sequence_too_long(std::to_string(n));
    std::vector<T> out;
    // The length is only a hint (a sequence may claim more items than it
    // yields), so it never sizes a reservation beyond a small bound.
    out.reserve(static_cast<size_t>(std::min<Py_ssize_t>(n, 4096)));
    PyRef it = check(PyObject_GetIter(o));
    while (PyObject* item = PyIter_Next(it.get())) {
      PyRef owned = PyRef::steal(item);
      if (out.size() == kMaxSequenceItems) raise_sequence_too_long("more");
      out.push_back(Converter<T>::from(item));
    }
    check_py_error();
    return out;
  }
  static PyObject* to(const std::vector<T>& v) {
    PyRef l = check(PyList_New(static_cast<Py_ssize_t>(v.size())));
    for (size_t i = 0; i < v.size(); ++i) PyList_SET_ITEM(l.get(), i, check(Converter<T>::to(v[i])).release());
    return l.release();
  }
};

// Any non-text sequence of exactly N items (list, tuple, 1-D array), each
// converted; another length is ValueError "expected a sequence of length N
// (got M)". Returned to Python as a new list.
template <class T, size_t N>
struct FixedSequence {
  std::array<T, N> items{};
};

// Checks that `o` is a non-text sequence of length n.
void check_sequence_length(PyObject* o, size_t n);

template <class T, size_t N>
struct Converter<FixedSequence<T, N>> {
  static FixedSequence<T, N> from(PyObject* o) {
    check_sequence_length(o, N);
    FixedSequence<T, N> out;
    for (size_t i = 0; i < N; ++i) {
      PyRef item = check(PySequence_GetItem(o, static_cast<Py_ssize_t>(i)));
      out.items[i] = Converter<T>::from(item.get());
    }
    return out;
  }
  static PyObject* to(const FixedSequence<T, N>& v) {
    PyRef l = check(PyList_New(N));
    for (size_t i = 0; i < N; ++i) PyList_SET_ITEM(l.get(), i, check(Converter<T>::to(v.items[i])).release());
    return l.release();
  }
};

template <class K, class V>
struct Converter<std::map<K, V>> {
  static PyObject* to(const std::map<K, V>& m) {
    PyRef d = check(PyDict_New());
    for (const auto& [k, v] : m) {
      PyRef key = check(Converter<K>::to(k)), val = check(Converter<V>::to(v));
      if (PyDict_SetItem(d.get(), key.get(), val.get()) < 0) throw PyErrorSet{};
    }
    return d.release();
  }
};

// Passes Python objects through untouched.
template <>
struct Converter<PyRef> {
  static PyRef from(PyObject* o) { return PyRef::borrow(o); }
  static PyObject* to(const PyRef& o) {
    Py_XINCREF(o.get());
    return o.get();
  }
};

// ---- floats that reach a frame ------------------------------------------------

// A float that a setter stores and a frame later reads must be finite as a
// 32-bit float: NaN, the infinities and doubles beyond the f32 range (1e300
// narrows to inf) are refused with ValueError "<name> must be finite as a
// 32-bit float (got NaN)". Run on the converted value before anything
// changes; texts, integers and booleans pass, so whole records can be checked.
[[noreturn]] void raise_not_finite(const char* name, float got);

inline void require_finite(float v, const char* name) {
  if (!std::isfinite(v)) raise_not_finite(name, v);
}
template <class T>
void require_finite(const T&, const char*) {}
template <size_t N>
void require_finite(const std::array<float, N>& v, const char* name) {
  for (float x : v) require_finite(x, name);
}
template <size_t N>
void require_finite(const FixedSequence<float, N>& v, const char* name) {
  require_finite(v.items, name);
}
template <class T>
void require_finite(const std::vector<T>& v, const char* name) {
  for (const T& x : v) require_finite(x, name);
}
template <class T>
void require_finite(const std::optional<T>& v, const char* name) {
  if (v) require_finite(*v, name);
}

// A value a setting stores: converted as arg<T>, then require_finite.
template <class T>
T finite_arg(PyObject* o, const char* name) {
  T v = arg<T>(o, name);
  require_finite(v, name);
  return v;
}

// ---- lenient and path-tracer readers ----------------------------------------

// Takes over `object` (null: a failed lookup with its error pending) and
// converts it with the float protocol, narrowed to 32 bits. Any failure is
// swallowed: none is returned and no Python error stays pending.
std::optional<float> extract_f32_or_none(PyRef object);

// Three floats from a tuple (or tuple subclass): another type raises
// TypeError "'<type>' object cannot be converted to 'PyTuple'", another
// length ValueError "expected tuple of length 3, but got tuple of length <n>";
// items go through the float protocol.
std::array<float, 3> extract_vec3_tuple(PyObject* o);

// ---- dict building ---------------------------------------------------------

// dict[key] = value (value is converted); raises on failure.
template <class T>
void dict_set(PyObject* dict, const char* key, const T& value) {
  PyRef v = check(to_py(value));
  if (PyDict_SetItemString(dict, key, v.get()) < 0) throw PyErrorSet{};
}

}  // namespace mervane::py
