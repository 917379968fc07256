#include "py/mesh/tbn_dict.hpp"

#include "py/errors.hpp"

namespace mervane::py {
namespace {

PyObject* float_list(std::initializer_list<float> values) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
  Py_ssize_t i = 0;
  for (float v : values) PyList_SET_ITEM(list.get(), i++, check(PyFloat_FromDouble(v)).release());
  return list.release();
}

void set(PyObject* dict, const char* key, PyObject* value_owned) {
  PyRef value = check(value_owned);
  if (PyDict_SetItemString(dict, key, value.get()) < 0) throw PyErrorSet{};
}

template <class T, class F>
PyObject* list_of(std::span<const T> items, F make) {
  PyRef list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
  for (size_t i = 0; i < items.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), check(make(items[i])).release());
  return list.release();
}

}  // namespace

PyObject* tbn_mesh_to_dict(std::span<const tbn::TbnVertex> vertices, std::span<const uint32_t> indices,
                           std::span<const tbn::TbnData> data) {
  PyRef d = check(PyDict_New());
  set(d.get(), "vertices", list_of(vertices, [](const tbn::TbnVertex& v) {
        PyRef e = check(PyDict_New());
        set(e.get(), "position", float_list({v.position.x, v.position.y, v.position.z}));
        set(e.get(), "normal", float_list({v.normal.x, v.normal.y, v.normal.z}));
        set(e.get(), "uv", float_list({v.uv.x, v.uv.y}));
        return e.release();
      }));
  set(d.get(), "indices", list_of(indices, [](uint32_t i) { return PyLong_FromUnsignedLong(i); }));
  set(d.get(), "tbn_data", list_of(data, [](const tbn::TbnData& t) {
        PyRef e = check(PyDict_New());
        set(e.get(), "tangent", float_list({t.tangent.x, t.tangent.y, t.tangent.z}));
        set(e.get(), "bitangent", float_list({t.bitangent.x, t.bitangent.y, t.bitangent.z}));
        set(e.get(), "normal", float_list({t.normal.x, t.normal.y, t.normal.z}));
        set(e.get(), "handedness", PyFloat_FromDouble(t.handedness));
        return e.release();
      }));
  return d.release();
}

}  // namespace mervane::py
