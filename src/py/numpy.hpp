#pragma once
// NumPy bridge: exact-dtype readers and array builders.
//
//   ArrayIn<float> a = read_array<float>(obj, "positions");   // any rank
//   if (a.ndim() != 2 || a.shape(1) != 3) raise_value_error(...);
//   float x = a.at(i, 0);                                      // stride-aware
//   std::vector<float> v = a.to_vector({kMax, "heightmap"});   // size-checked copy
//   PyObject* out = make_array<float>({n, 3}, data_ptr);       // copies
//
// The reader takes only an ndarray (or subclass) whose element type is
// exactly T in native byte order; anything else is a TypeError
// "'<type>' object cannot be converted to 'ndarray[<dtype>]'" (wrapped with
// the parameter name by read_array's `name`).
#ifndef MERVANE_NUMPY_IMPORT
#define NO_IMPORT_ARRAY
#endif
#define PY_ARRAY_UNIQUE_SYMBOL mervane_ARRAY_API
#include "py/pyref.hpp"
// clang-format off
#include <numpy/arrayobject.h>
// clang-format on

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "py/convert.hpp"
#include "py/errors.hpp"

namespace mervane::py {

// Imports NumPy's C API (once, from the module entry).
void ensure_numpy();

template <class T>
constexpr int npy_type();
template <> constexpr int npy_type<float>() { return NPY_FLOAT32; }
template <> constexpr int npy_type<double>() { return NPY_FLOAT64; }
template <> constexpr int npy_type<uint8_t>() { return NPY_UINT8; }
template <> constexpr int npy_type<uint16_t>() { return NPY_UINT16; }
template <> constexpr int npy_type<uint32_t>() { return NPY_UINT32; }
template <> constexpr int npy_type<int32_t>() { return NPY_INT32; }
template <> constexpr int npy_type<uint64_t>() { return NPY_UINT64; }
template <> constexpr int npy_type<int64_t>() { return NPY_INT64; }

const char* npy_type_name(int type);  // "float32", "uint32", …

// The most an array reader takes from one argument: `max` rows (the first
// dimension) or elements, as the reader counts. A larger array is refused from
// its shape alone, before anything is allocated, with ValueError
// "<name> must have at most <max> rows, got <n>" ("elements" likewise), so a
// zero-stride view that claims billions of rows costs nothing.
struct Limit {
  uint64_t max;
  const char* name;
};

// Raises the ValueError above when `count` exceeds `limit.max`; `unit` is
// "rows" or "elements".
void check_limit(uint64_t count, const Limit& limit, const char* unit);

namespace detail {
// Writes the elements below `src` over dimensions [d, ndim) to `dst` in C
// order, N bytes each; returns the end of what was written.
template <size_t N>
char* copy_strided(const char* src, char* dst, int d, int ndim, const npy_intp* shape, const npy_intp* strides) {
  const npy_intp n = shape[d], stride = strides[d];
  if (d + 1 == ndim) {
    for (npy_intp i = 0; i < n; ++i, dst += N) std::memcpy(dst, src + i * stride, N);
    return dst;
  }
  for (npy_intp i = 0; i < n; ++i) dst = copy_strided<N>(src + i * stride, dst, d + 1, ndim, shape, strides);
  return dst;
}
}  // namespace detail

// Copies all elements of `src`, an array of T, in C order to `dst`: one block
// copy when C-contiguous, else one strided pass over the source, whatever its
// strides (negative, zero, unaligned).
template <class T>
void copy_elements(PyArrayObject* src, void* dst) {
  const npy_intp n = PyArray_SIZE(src);
  if (n == 0) return;
  if (PyArray_IS_C_CONTIGUOUS(src)) {
    std::memcpy(dst, PyArray_DATA(src), static_cast<size_t>(n) * sizeof(T));
    return;
  }
  detail::copy_strided<sizeof(T)>(static_cast<const char*>(PyArray_DATA(src)), static_cast<char*>(dst), 0,
                                   PyArray_NDIM(src), PyArray_DIMS(src), PyArray_STRIDES(src));
}

// A borrowed view of an input array (keeps a reference while alive).
template <class T>
class ArrayIn {
 public:
  explicit ArrayIn(PyObject* o) : ref_(PyRef::borrow(o)) {}
  PyArrayObject* array() const { return reinterpret_cast<PyArrayObject*>(ref_.get()); }
  int ndim() const { return PyArray_NDIM(array()); }
  npy_intp shape(int i) const { return PyArray_DIM(array(), i); }
  npy_intp size() const { return PyArray_SIZE(array()); }
  bool c_contiguous() const { return PyArray_IS_C_CONTIGUOUS(array()); }
  // Valid only for C-contiguous arrays.
  const T* data() const { return static_cast<const T*>(PyArray_DATA(array())); }
  T at(npy_intp i) const { return load(PyArray_STRIDE(array(), 0) * i); }
  T at(npy_intp i, npy_intp j) const {
    return load(PyArray_STRIDE(array(), 0) * i + PyArray_STRIDE(array(), 1) * j);
  }
  T at(npy_intp i, npy_intp j, npy_intp k) const {
    return load(PyArray_STRIDE(array(), 0) * i + PyArray_STRIDE(array(), 1) * j +
                PyArray_STRIDE(array(), 2) * k);
  }
  // The first dimension, refused beyond `limit` rows.
  size_t rows(const Limit& limit) const {
    check_limit(static_cast<uint64_t>(shape(0)), limit, ndim() == 1 ? "elements" : "rows");
    return static_cast<size_t>(shape(0));
  }
  // All elements in C order (honours strides), refused beyond `limit`
  // elements before any allocation.
  std::vector<T> to_vector(const Limit& limit) const;

 private:
  T load(npy_intp byte_offset) const {
    T v;
    std::memcpy(&v, static_cast<const char*>(PyArray_DATA(array())) + byte_offset, sizeof(T));
    return v;
  }
  PyRef ref_;
};

// True when `o` is an ndarray whose element type is exactly T, native order.
bool is_array_of(PyObject* o, int type);

// True when `o` is an ndarray of shape (N, width) holding booleans, integers
// or real floats: each of its rows converts to `width` numbers, which the
// shape and type tell without visiting the rows.
bool is_number_rows(PyObject* o, npy_intp width);

template <class T>
ArrayIn<T> read_array(PyObject* o) {
  if (!is_array_of(o, npy_type<T>()))
    raise_conversion(o, std::string("ndarray[") + npy_type_name(npy_type<T>()) + "]");
  return ArrayIn<T>(o);
}

// As read_array, with a TypeError wrapped with the parameter name.
template <class T>
ArrayIn<T> read_array(PyObject* o, const char* name) {
  try {
    return read_array<T>(o);
  } catch (const PyErrorSet&) {
    wrap_argument_error(name);
    throw;
  }
}

// As read_array, and the array must have exactly `ndim` dimensions: another
// rank is the same conversion TypeError, naming it ('ndarray[float32, ndim=2]').
template <class T>
ArrayIn<T> read_array_nd(PyObject* o, int ndim) {
  if (!is_array_of(o, npy_type<T>()) || PyArray_NDIM(reinterpret_cast<PyArrayObject*>(o)) != ndim)
    raise_conversion(o, std::string("ndarray[") + npy_type_name(npy_type<T>()) + ", ndim=" +
                            std::to_string(ndim) + "]");
  return ArrayIn<T>(o);
}

template <class T>
ArrayIn<T> read_array_nd(PyObject* o, int ndim, const char* name) {
  try {
    return read_array_nd<T>(o, ndim);
  } catch (const PyErrorSet&) {
    wrap_argument_error(name);
    throw;
  }
}

// An array of `count` elements at `data` whose base is `owner`; ValueError
// when the shape does not hold exactly `count` elements.
PyObject* array_over(int type, std::initializer_list<npy_intp> shape, void* data, size_t count, PyRef owner);

// A new C-contiguous array; `*data` points at its uninitialised elements.
PyRef new_array(int type, std::initializer_list<npy_intp> shape, void** data);

template <class T>
PyRef new_array(std::initializer_list<npy_intp> shape, T** data) {
  void* p = nullptr;
  PyRef a = new_array(npy_type<T>(), shape, &p);
  *data = static_cast<T*>(p);
  return a;
}

// A new C-contiguous array that takes over `data` without copying (the
// vector lives on as the array's base). The shape must hold exactly
// data.size() elements, else ValueError "cannot reshape array of size …".
template <class T>
PyObject* adopt_vector(std::vector<T>&& data, std::initializer_list<npy_intp> shape) {
  auto owned = std::make_unique<std::vector<T>>(std::move(data));
  PyObject* capsule = PyCapsule_New(owned.get(), nullptr, [](PyObject* c) {
    delete static_cast<std::vector<T>*>(PyCapsule_GetPointer(c, nullptr));
  });
  if (!capsule) throw PyErrorSet{};
  std::vector<T>* vec = owned.release();
  return array_over(npy_type<T>(), shape, vec->data(), vec->size(), PyRef::steal(capsule));
}

// A new array holding a copy of `count` elements from `src`.
template <class T>
PyObject* make_array(std::initializer_list<npy_intp> shape, const T* src) {
  T* dst = nullptr;
  PyRef a = new_array<T>(shape, &dst);
  size_t n = static_cast<size_t>(PyArray_SIZE(reinterpret_cast<PyArrayObject*>(a.get())));
  if (n) std::memcpy(dst, src, n * sizeof(T));
  return a.release();
}

template <class T>
std::vector<T> ArrayIn<T>::to_vector(const Limit& limit) const {
  check_limit(static_cast<uint64_t>(size()), limit, "elements");
  std::vector<T> out(static_cast<size_t>(size()));
  if (!out.empty()) copy_elements<T>(array(), out.data());
  return out;
}

}  // namespace mervane::py
