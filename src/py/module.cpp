// The module entry: creates `_mervane`, sets __doc__ and __version__ and adds
// every registered function and class in the fixed registration order, and
// asks the interpreter to let submitted GPU work finish before the process
// exits. Import does nothing else: no GPU work, no threads, no environment
// reads.
#include <atomic>
#include <set>
#include <string>

#include "core/gpu_context.hpp"
#include "py/class.hpp"
#include "py/numpy.hpp"
#include "py/registry_internal.hpp"

namespace mervane::py {
namespace {

PyModuleDef g_module_def = {PyModuleDef_HEAD_INIT, "_mervane", "", 0, nullptr};
std::atomic<int64_t> g_owner_interpreter{-1};
PyObject* g_module = nullptr;

// Appends `name` to __all__ (created on first use), then sets the attribute.
void add(PyObject* module, const char* name, PyObject* value_owned) {
  PyRef value = PyRef::steal(value_owned);
  if (!value) throw PyErrorSet{};
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  PyRef all_ref = PyRef::steal(all);
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyErrorSet{};
    PyErr_Clear();
    all_ref = check(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all_ref.get()) < 0) throw PyErrorSet{};
  }
  PyRef key = check(PyUnicode_FromString(name));
  if (PyList_Append(all_ref.get(), key.get()) < 0) throw PyErrorSet{};
  if (PyObject_SetAttr(module, key.get(), value.get()) < 0) throw PyErrorSet{};
}

void populate(PyObject* module) {
  add(module, "__doc__", PyUnicode_FromString("mervane native module"));
  add(module, "__version__", PyUnicode_FromString("1.13.0"));

  PyRef module_name = check(PyModule_GetNameObject(module));
  std::set<std::string> added;
  for (const char* name : registration_order()) {
    for (const Registration& r : registrations()) {
      if (std::string_view(r.name) != name) continue;
      if (r.function) {
        add(module, name, PyCFunction_NewEx(r.function, nullptr, module_name.get()));
      } else {
        PyTypeObject* type = r.type();
        if (!type) throw PyErrorSet{};
        Py_INCREF(type);
        add(module, name, reinterpret_cast<PyObject*>(type));
      }
      added.insert(name);
      break;
    }
  }
  for (const Registration& r : registrations())
    if (!added.count(r.name))
      raise(PyExc_SystemError, std::string("'") + r.name + "' is not in the registration order");

  // The binding layer's panic exception; offered as mervane.PanicException,
  // not one of the registered names.
  PyObject* panic = panic_exception_type();
  if (!panic) throw PyErrorSet{};
  Py_INCREF(panic);
  if (PyModule_AddObject(module, "PanicException", panic) < 0) {
    Py_DECREF(panic);
    throw PyErrorSet{};
  }
}

PyObject* init() {
  int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  int64_t expected = -1;
  if (!g_owner_interpreter.compare_exchange_strong(expected, id) && expected != id)
    raise(PyExc_ImportError, "_mervane does not support sub-interpreters");
  if (g_module) {
    Py_INCREF(g_module);
    return g_module;
  }
  ensure_numpy();
  // After the interpreter has finished and before exit() runs the driver's
  // exit handlers, while its threads may still work on the last submission.
  Py_AtExit([] { settle_gpu_context(); });
  PyRef module = check(PyModule_Create(&g_module_def));
  populate(module.get());
  g_module = module.get();
  Py_INCREF(g_module);
  return module.release();
}

}  // namespace
}  // namespace mervane::py

PyMODINIT_FUNC PyInit__mervane() {
  return mervane::py::guard([] { return mervane::py::init(); });
}
