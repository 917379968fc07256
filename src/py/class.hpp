#pragma once
// Native classes exposed to Python.
//
// An instance is a Cell<T>: the object header, a borrow flag and the native
// value. A class is declared by specialising ClassDef<T>:
//
//   template <> struct ClassDef<PickResult> {
//     static constexpr const char* name = "PickResult";
//     static void define(ClassSpec& c) {
//       c.text_signature = "(feature_id, screen_x, screen_y)";
//       c.tp_new = constructor<PickResult, make_pick_result>;  // T make(const Args&)
//       c.repr = repr<PickResult, pick_result_repr>;          // std::string f(const T&)
//       c.getset = {field_ro<PickResult, &PickResult::feature_id>("feature_id"), ...};
//     }
//   };
//   MERVANE_CLASS(PickResult);   // registers it for the module entry
//
// Types are heap types built once from their ClassSpec: base object, no subclassing,
// no __dict__, no weak references, no GC; documentation in the
// "Name(signature)\n--\n\ndoc" form so Python derives __text_signature__.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "py/args.hpp"
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/registry.hpp"

namespace mervane::py {

struct ClassSpec {
  const char* module = "mervane._mervane";
  const char* doc = "";
  const char* text_signature = nullptr;  // "(a, b=1)" when the class has a constructor
  newfunc tp_new = nullptr;              // null: calling the class raises "No constructor defined"
  reprfunc repr = nullptr;
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getset;
};

template <class T>
struct ClassDef;  // name, define(ClassSpec&)

template <class T>
struct Cell {
  PyObject_HEAD
  Py_ssize_t borrow;  // 0 free, n > 0 shared borrows, -1 exclusive
  T value;
};

// Builds a heap type; null with the Python error set on failure.
PyTypeObject* create_type(const char* name, ClassSpec& spec, Py_ssize_t basicsize, destructor dealloc);
// Called when a type is needed outside registration and cannot be created:
// prints the error and ends the call with PanicException.
[[noreturn]] void type_creation_failed(const char* name);

template <class T>
void dealloc(PyObject* self) {
  auto* cell = reinterpret_cast<Cell<T>*>(self);
  cell->value.~T();
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// The class's definition, made once.
template <class T>
ClassSpec& class_spec() {
  static ClassSpec spec = [] {
    ClassSpec s;
    ClassDef<T>::define(s);
    return s;
  }();
  return spec;
}

// Property reads without the generic attribute lookup: the class's own
// getters by the interned names Python code uses, valid while the class
// stays as it was made (its version tag unchanged). Anything else, and any
// class that was modified, takes the generic lookup. Only for classes
// without instance methods: the interpreter calls a method without binding
// it only under the generic lookup.
struct FastGetters {
  struct Entry {
    PyObject* name;  // interned
    getter get;
    void* closure;
  };
  std::vector<Entry> entries;
  unsigned int version = 0;  // 0: none
};

// Fills `table` from the class's properties and installs `getattro` when
// the class has properties and no instance methods.
void install_fast_getters(PyTypeObject* type, const ClassSpec& spec, FastGetters& table, getattrofunc getattro);

template <class T>
FastGetters& fast_getters() {
  static FastGetters table;
  return table;
}

template <class T>
PyObject* fast_getattro(PyObject* self, PyObject* name) {
  const FastGetters& table = fast_getters<T>();
  PyTypeObject* type = Py_TYPE(self);
  if (type->tp_version_tag == table.version && (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG))
    for (const FastGetters::Entry& e : table.entries)
      if (e.name == name) return e.get(self, e.closure);
  return PyObject_GenericGetAttr(self, name);
}

// The class's type, created on first use and kept for the process. Returns
// null with the Python error set when creation fails.
template <class T>
PyTypeObject* type_object_or_null() {
  static PyTypeObject* type = nullptr;
  if (!type) {
    ClassSpec& spec = class_spec<T>();
    type = create_type(ClassDef<T>::name, spec, sizeof(Cell<T>), &dealloc<T>);
    if (type) install_fast_getters(type, spec, fast_getters<T>(), &fast_getattro<T>);
  }
  return type;
}

// As above, but a failure ends the call (PanicException).
template <class T>
PyTypeObject* type_object() {
  PyTypeObject* t = type_object_or_null<T>();
  if (!t) type_creation_failed(ClassDef<T>::name);
  return t;
}

template <class T>
bool is_instance(PyObject* o) {
  PyTypeObject* t = type_object<T>();
  return Py_TYPE(o) == t || PyType_IsSubtype(Py_TYPE(o), t);
}

// Wraps a native value into a new Python object of its class.
template <class T>
PyObject* new_instance_of(PyTypeObject* type, T&& value) {
  PyObject* o = type->tp_alloc(type, 0);
  if (!o) throw PyErrorSet{};
  auto* cell = reinterpret_cast<Cell<T>*>(o);
  cell->borrow = 0;
  new (&cell->value) T(std::move(value));
  return o;
}

template <class T>
PyObject* new_instance(T value) {
  return new_instance_of<T>(type_object<T>(), std::move(value));
}

// As new_instance, for the static constructors of a class: a failure is a
// broken invariant, PanicException "Failed to create <Class>".
template <class T>
PyObject* new_instance_or_panic(T value) {
  try {
    return new_instance(std::move(value));
  } catch (const PyErrorSet&) {
    throw Panic(std::string("Failed to create ") + ClassDef<T>::name);
  }
}

// ---- borrowing ---------------------------------------------------------------

template <class T>
class Ref {
 public:
  explicit Ref(Cell<T>* c) : c_(c) {
    ++c_->borrow;
    Py_INCREF(c_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    --c_->borrow;
    Py_DECREF(c_);
  }
  const T& operator*() const { return c_->value; }
  const T* operator->() const { return &c_->value; }
  PyObject* object() const { return reinterpret_cast<PyObject*>(c_); }

 private:
  Cell<T>* c_;
};

template <class T>
class RefMut {
 public:
  explicit RefMut(Cell<T>* c) : c_(c) {
    c_->borrow = -1;
    Py_INCREF(c_);
  }
  RefMut(const RefMut&) = delete;
  RefMut& operator=(const RefMut&) = delete;
  ~RefMut() {
    c_->borrow = 0;
    Py_DECREF(c_);
  }
  T& operator*() const { return c_->value; }
  T* operator->() const { return &c_->value; }
  PyObject* object() const { return reinterpret_cast<PyObject*>(c_); }

 private:
  Cell<T>* c_;
};

template <class T>
Cell<T>* checked_cell(PyObject* o) {
  if (!is_instance<T>(o)) raise_conversion(o, ClassDef<T>::name);
  return reinterpret_cast<Cell<T>*>(o);
}

// Shared borrow: TypeError for another type, RuntimeError "Already mutably
// borrowed" while an exclusive borrow is held.
template <class T>
Ref<T> borrow(PyObject* o) {
  Cell<T>* c = checked_cell<T>(o);
  if (c->borrow == -1) raise_runtime_error("Already mutably borrowed");
  return Ref<T>(c);
}

// Exclusive borrow: RuntimeError "Already borrowed" while any borrow is held.
template <class T>
RefMut<T> borrow_mut(PyObject* o) {
  Cell<T>* c = checked_cell<T>(o);
  if (c->borrow != 0) raise_runtime_error("Already borrowed");
  return RefMut<T>(c);
}

// An argument that carries an instance: the TypeError is wrapped with the
// parameter name; borrow conflicts pass unchanged.
template <class T>
Ref<T> borrow_arg(Arg a) {
  try {
    return borrow<T>(a.object);
  } catch (const PyErrorSet&) {
    wrap_argument_error(a.name);
    throw;
  }
}

// ---- slots and members -------------------------------------------------------

// The constructor's parameters: the class's text signature, named
// "<Class>.__new__" in messages.
template <class T>
const Signature& constructor_signature() {
  static const Signature sig = [] {
    const char* text = class_spec<T>().text_signature;
    if (!text) throw std::logic_error(std::string(ClassDef<T>::name) + " has a constructor but no text signature");
    return Signature(std::string(ClassDef<T>::name) + ".__new__", text);
  }();
  return sig;
}

// tp_new from `T make(const Args&)`.
template <class T, T (*Make)(const Args&)>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> PyObject* {
    T value = Make(parse(constructor_signature<T>(), args, kwargs));
    return new_instance_of<T>(type, std::move(value));
  });
}

// tp_repr from `std::string f(const T&)` (shared borrow).
template <class T, std::string (*F)(const T&)>
PyObject* repr(PyObject* self) {
  return guard([&]() -> PyObject* {
    Ref<T> r = borrow<T>(self);
    std::string s = F(*r);
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  });
}

[[noreturn]] void raise_delete_refused();

// A property read. The descriptor (or the class's attribute lookup) has
// checked the receiver's type and holds a reference to it, so a read needs
// only the borrow flag: "Already mutably borrowed" while an exclusive borrow
// is held, and a shared borrow while the value converts (a conversion that
// allocates may run a collection, whose finalisers may reach this object).
template <class T>
class Peek {
 public:
  explicit Peek(PyObject* self) : c_(reinterpret_cast<Cell<T>*>(self)) {
    if (c_->borrow == -1) raise_runtime_error("Already mutably borrowed");
    ++c_->borrow;
  }
  Peek(const Peek&) = delete;
  Peek& operator=(const Peek&) = delete;
  ~Peek() { --c_->borrow; }
  const T& operator*() const { return c_->value; }

 private:
  Cell<T>* c_;
};

// Read-only property from a field.
template <class T, auto Member>
PyObject* field_getter(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    Peek<T> r(self);
    return to_py((*r).*Member);
  });
}

// Setter: converts the value (TypeError wrapped with the property name),
// refuses a non-finite float (require_finite) and then takes the receiver
// exclusively.
template <class T, auto Member>
int field_setter(PyObject* self, PyObject* value, void* closure) {
  return guard([&]() -> int {
    if (!value) raise_delete_refused();
    using F = std::remove_cvref_t<decltype(std::declval<T&>().*Member)>;
    F v = finite_arg<F>(value, static_cast<const char*>(closure));
    RefMut<T> r = borrow_mut<T>(self);
    (*r).*Member = std::move(v);
    return 0;
  });
}

template <class T, auto Member>
PyGetSetDef field_ro(const char* name, const char* doc = nullptr) {
  return {name, &field_getter<T, Member>, nullptr, doc, const_cast<char*>(name)};
}

template <class T, auto Member>
PyGetSetDef field_rw(const char* name, const char* doc = nullptr) {
  return {name, &field_getter<T, Member>, &field_setter<T, Member>, doc, const_cast<char*>(name)};
}

// Read-only property computed by `R f(const T&)`.
template <class T, auto F>
PyObject* computed_getter(PyObject* self, void*) {
  return guard([&]() -> PyObject* {
    Peek<T> r(self);
    return to_py(F(*r));
  });
}

template <class T, auto F>
PyGetSetDef computed_ro(const char* name, const char* doc = nullptr) {
  return {name, &computed_getter<T, F>, nullptr, doc, const_cast<char*>(name)};
}

// Property with a converted setter `void set(T&, V)`.
template <class T, auto Get, auto Set, class V>
int computed_setter(PyObject* self, PyObject* value, void* closure) {
  return guard([&]() -> int {
    if (!value) raise_delete_refused();
    V v = finite_arg<V>(value, static_cast<const char*>(closure));
    RefMut<T> r = borrow_mut<T>(self);
    Set(*r, std::move(v));
    return 0;
  });
}

template <class T, auto Get, auto Set, class V>
PyGetSetDef computed_rw(const char* name, const char* doc = nullptr) {
  return {name, &computed_getter<T, Get>, &computed_setter<T, Get, Set, V>, doc, const_cast<char*>(name)};
}

// Methods with parameters: the body `PyObject* f(PyObject* self, const Args& a)`
// gets the arguments sorted by the signature text. `function` names the
// method in messages ("SkySettings.with_sun_angles"); Python's name is the
// part after its last dot. A body serves one method entry only.
using MethodBody = PyObject* (*)(PyObject*, const Args&);

template <MethodBody F>
struct MethodSignature {
  static inline const Signature* sig = nullptr;
};

template <MethodBody F>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* { return F(self, parse(*MethodSignature<F>::sig, args, nargs, kwnames)); });
}

// The PyMethodDef of a body; parses the signature text now. The first
// `required` parameters must be given whatever defaults the text shows.
PyMethodDef method_def(const char* function, const char* signature, const char* doc, int flags,
                       const Signature*& slot, PyCFunction entry, size_t required = 0);

template <MethodBody F>
PyMethodDef method(const char* function, const char* signature, const char* doc = "", size_t required = 0) {
  return method_def(function, signature, doc, METH_FASTCALL | METH_KEYWORDS, MethodSignature<F>::sig,
                    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<F>)), required);
}

template <MethodBody F>
PyMethodDef static_method(const char* function, const char* signature, const char* doc = "") {
  return method_def(function, signature, doc, METH_FASTCALL | METH_KEYWORDS | METH_STATIC, MethodSignature<F>::sig,
                    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<F>)));
}

// A class method: the body's `self` is the class. Its text begins "($type".
template <MethodBody F>
PyMethodDef class_method(const char* function, const char* signature, const char* doc = "") {
  return method_def(function, signature, doc, METH_FASTCALL | METH_KEYWORDS | METH_CLASS, MethodSignature<F>::sig,
                    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<F>)));
}

// Methods without parameters. `doc` is "name($self)\n--\n\ntext".
inline PyMethodDef method_noargs(const char* name, PyCFunction f, const char* doc) {
  return {name, f, METH_NOARGS, doc};
}
inline PyMethodDef static_method_noargs(const char* name, PyCFunction f, const char* doc) {
  return {name, f, METH_NOARGS | METH_STATIC, doc};
}

}  // namespace mervane::py

// Registers a class for the module entry (its place comes from the order list).
#define MERVANE_CLASS(T)                                                                   \
  [[maybe_unused]] static const bool T##_class_registered = ::mervane::py::register_class( \
      ::mervane::py::ClassDef<T>::name, &::mervane::py::type_object_or_null<T>)
