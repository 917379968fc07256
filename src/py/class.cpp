/*
 * Builds the Python heap types for native classes. create_type turns a ClassSpec into the slots
 * PyType_FromSpec reads. install_fast_getters may then swap in a property table guarded by the
 * type's version tag. method_def parses a method's signature once, into a slot that its entry
 * reads on every call. Strings handed to the interpreter are allocated and never freed, since the
 * type keeps pointers into them.
 */
#include "py/class.hpp"

#include <cstdio>
#include <cstring>

namespace mervane::py {
namespace {

PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

}  // namespace

PyTypeObject* create_type(const char* name, ClassSpec& spec, Py_ssize_t basicsize, destructor dealloc) {
  // The documentation and qualified name live as long as the type.
  auto* doc = new std::string;
  if (spec.text_signature) *doc = std::string(name) + spec.text_signature + "\n--\n\n" + spec.doc;
  else *doc = spec.doc;
  auto* qualified = new std::string(std::string(spec.module) + "." + name);

  // PyType_FromSpec reads these arrays up to an all-null entry, so one is appended unless the last
  // entry already is one; a repeated call on the same spec adds no second terminator.
  if (!spec.methods.empty() && spec.methods.back().ml_name) spec.methods.push_back({});
  if (!spec.getset.empty() && spec.getset.back().name) spec.getset.push_back({});

  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
  if (!doc->empty()) slots.push_back({Py_tp_doc, const_cast<char*>(doc->c_str())});
  // A class without its own tp_new still gets a slot, so calling it raises TypeError "No
  // constructor defined".
  slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.tp_new ? spec.tp_new : &refuse_construction)});
  if (spec.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.repr)});
  if (!spec.methods.empty()) slots.push_back({Py_tp_methods, spec.methods.data()});
  if (!spec.getset.empty()) slots.push_back({Py_tp_getset, spec.getset.data()});
  slots.push_back({0, nullptr});

  PyType_Spec type_spec{qualified->c_str(), static_cast<int>(basicsize), 0, Py_TPFLAGS_DEFAULT,
                        slots.data()};
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
}

void install_fast_getters(PyTypeObject* type, const ClassSpec& spec, FastGetters& table, getattrofunc getattro) {
  for (const PyMethodDef& m : spec.methods)
    if (m.ml_name && !(m.ml_flags & (METH_STATIC | METH_CLASS))) return;
  for (const PyGetSetDef& g : spec.getset) {
    if (!g.name || !g.get) continue;
    PyObject* name = PyUnicode_InternFromString(g.name);  // kept for the process
    if (!name) {
      PyErr_Clear();
      return;  // the generic lookup serves
    }
    table.entries.push_back({name, g.get, g.closure});
  }
  if (table.entries.empty()) return;
  // A lookup gives the class its version tag, which any later change to it replaces.
  _PyType_Lookup(type, table.entries.front().name);
  // Without a valid tag, the guard in fast_getattro could never match, so the generic lookup stays
  // and table.version stays 0.
  if (!(type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG)) return;
  table.version = type->tp_version_tag;
  type->tp_getattro = getattro;
}

void type_creation_failed(const char* name) {
  PyErr_Print();
  throw Panic(std::string("failed to create type object for ") + name);
}

PyMethodDef method_def(const char* function, const char* signature, const char* doc, int flags,
                       const Signature*& slot, PyCFunction entry, size_t required) {
  if (slot) throw std::logic_error(std::string("a second method entry for the body of ") + function);
  // Kept with the type, for the process.
  slot = required ? new Signature(function, signature, required) : new Signature(function, signature);
  const char* dot = std::strrchr(function, '.');
  const char* name = dot ? dot + 1 : function;
  // For "SkySettings.with_sun_angles" with "($self, angle)", the text becomes
  // "with_sun_angles($self, angle)\n--\n\n" followed by the doc, the form from which Python
  // derives __text_signature__.
  auto* text = new std::string(std::string(name) + signature + "\n--\n\n" + doc);
  return {name, entry, flags, text->c_str()};
}

void raise_delete_refused() { raise(PyExc_AttributeError, "can't delete attribute"); }

}  // namespace mervane::py
