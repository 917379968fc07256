/*
 * Defining this before including the header makes this the one translation unit that owns NumPy's
 * C API table; other units include the header with NO_IMPORT_ARRAY and reach the same table
 * through the shared unique symbol. The out-of-line parts of the bridge live here: importing the
 * API, naming dtypes for error messages, the size-limit check, dtype and shape tests, and building
 * arrays, either freshly allocated or lending existing storage kept alive by an owner object.
 */
#define MERVANE_NUMPY_IMPORT
#include "py/numpy.hpp"

namespace mervane::py {

void ensure_numpy() {
  // A successful import sets PyArray_API, so every later call returns here at once.
  if (PyArray_API) return;
  if (_import_array() < 0) throw PyErrorSet{};
}

const char* npy_type_name(int type) {
  switch (type) {
    case NPY_FLOAT32: return "float32";
    case NPY_FLOAT64: return "float64";
    case NPY_UINT8: return "uint8";
    case NPY_UINT16: return "uint16";
    case NPY_UINT32: return "uint32";
    case NPY_INT32: return "int32";
    case NPY_UINT64: return "uint64";
    case NPY_INT64: return "int64";
    default: return "unknown";
  }
}

void check_limit(uint64_t count, const Limit& limit, const char* unit) {
  if (count > limit.max)
    raise_value_error(std::string(limit.name) + " must have at most " + std::to_string(limit.max) + " " + unit +
                      ", got " + std::to_string(count));
}

bool is_array_of(PyObject* o, int type) {
  if (!PyArray_Check(o)) return false;
  PyArray_Descr* d = PyArray_DESCR(reinterpret_cast<PyArrayObject*>(o));
  // Equivalent type numbers accept aliases of the same type. The byte-order test refuses swapped
  // data, so a big-endian float32 fails on a little-endian host.
  return PyArray_EquivTypenums(d->type_num, type) && PyArray_ISNBO(d->byteorder);
}

bool is_number_rows(PyObject* o, npy_intp width) {
  if (!PyArray_Check(o)) return false;
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  if (PyArray_NDIM(a) != 2 || PyArray_DIM(a, 1) != width) return false;
  const char kind = PyArray_DESCR(a)->kind;
  // Accepts only bool, signed, unsigned and float kinds; complex, object and string arrays are
  // refused.
  return kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
}

PyRef new_array(int type, std::initializer_list<npy_intp> shape, void** data) {
  std::vector<npy_intp> dims(shape);
  PyObject* a = PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), type);
  if (!a) throw PyErrorSet{};
  *data = PyArray_DATA(reinterpret_cast<PyArrayObject*>(a));
  return PyRef::steal(a);
}

PyObject* array_over(int type, std::initializer_list<npy_intp> shape, void* data, size_t count, PyRef owner) {
  std::vector<npy_intp> dims(shape);
  // n is the product of the dims, e.g. {2, 3} gives 6 and text "(2,3", whose closing parenthesis
  // is added in the error message.
  npy_intp n = 1;
  std::string text = "(";
  for (size_t i = 0; i < dims.size(); ++i) {
    n *= dims[i];
    if (i) text += ',';
    text += std::to_string(dims[i]);
  }
  if (static_cast<size_t>(n) != count)
    raise_value_error("cannot reshape array of size " + std::to_string(count) + " into shape " + text + ")");
  // Returns a fresh empty array instead, and owner is released when it goes out of scope.
  if (!data) {  // an empty vector has no storage to lend
    void* unused = nullptr;
    return new_array(type, shape, &unused).release();
  }
  PyObject* a = PyArray_SimpleNewFromData(static_cast<int>(dims.size()), dims.data(), type, data);
  if (!a) throw PyErrorSet{};
  PyRef array = PyRef::steal(a);
  // Steals the reference to the owner, also on failure.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(a), owner.release()) < 0) throw PyErrorSet{};
  return array.release();
}

}  // namespace mervane::py
