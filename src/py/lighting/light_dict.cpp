/*
 * Adapts a Python dict to the lighting parser's LightDictSource interface, then turns the parser's
 * result into a LightGPU record or a Python exception. The parser first asks find() whether a key
 * is there, then calls a typed getter, which converts the value and returns false on failure. On
 * failure the Python error is left pending rather than thrown. After a failed parse,
 * parse_light_dict re-raises a pending conversion error when the parser marks the failure as
 * coming from the source; otherwise it raises ValueError with the parser's message. The adapter
 * only borrows the dict, so it is valid just for that call.
 */
#include "py/lighting/light_dict.hpp"

#include "lighting/light_dict.hpp"
#include "py/convert.hpp"

namespace mervane::py {
namespace {

// A Python dict seen through the parser's key interface. Conversion errors
// stay pending as Python exceptions; nothing is thrown into the parser.
class PyLightDict final : public lighting::LightDictSource {
 public:
  explicit PyLightDict(PyObject* dict) : dict_(dict) {}

  Lookup find(std::string_view key) override {
    PyRef k = PyRef::steal(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
    // If the key string cannot be built, an error is pending, so the result is Failed rather than
    // Absent.
    if (!k) return Lookup::Failed;
    PyObject* v = PyDict_GetItemWithError(dict_, k.get());
    if (v) return Lookup::Present;
    // A null result means either a missing key or an error, and PyErr_Occurred tells the two
    // apart.
    return PyErr_Occurred() ? Lookup::Failed : Lookup::Absent;
  }

  void discard_error() override { PyErr_Clear(); }

  bool text(std::string_view key, std::string& as_written, std::string& lowered) override {
    return convert(key, [&](PyObject* v) {
      as_written = from_py<std::string>(v);
      // Keeps both the text as written and a lowered copy, for the parser to use.
      lowered = lowered_str(v);
    });
  }

  bool number(std::string_view key, float& out) override {
    return convert(key, [&](PyObject* v) { out = from_py<float>(v); });
  }

  bool vec3(std::string_view key, std::array<float, 3>& out) override {
    // The value must be a sequence of exactly three floats.
    return convert(key, [&](PyObject* v) { out = from_py<FixedSequence<float, 3>>(v).items; });
  }

  bool index(std::string_view key, uint32_t& out) override {
    return convert(key, [&](PyObject* v) { out = from_py<uint32_t>(v); });
  }

  std::optional<size_t> list_size(std::string_view key) override {
    PyRef v = value(key);
    // A missing key raises KeyError inside value(); that error and a non-list value both end as
    // nullopt with no error pending.
    if (!v || !PyList_Check(v.get())) {
      PyErr_Clear();
      return std::nullopt;
    }
    return static_cast<size_t>(PyList_GET_SIZE(v.get()));
  }

  bool list_number(std::string_view key, size_t i, float& out) override {
    PyRef list = value(key);
    // An index past the end returns false.
    bool ok = list && PyList_Check(list.get()) && i < static_cast<size_t>(PyList_GET_SIZE(list.get()));
    if (ok) {
      PyRef item = PyRef::borrow(PyList_GET_ITEM(list.get(), static_cast<Py_ssize_t>(i)));
      double d = PyFloat_AsDouble(item.get());
      // -1.0 together with a pending error means the conversion failed; a genuine -1.0 still
      // counts as a number.
      ok = !(d == -1.0 && PyErr_Occurred());
      out = static_cast<float>(d);
    }
    // Cleared on every path, so list items never leave a pending error, unlike the other getters.
    PyErr_Clear();
    return ok;
  }

 private:
  // The value under a key that find() reported present (new reference).
  PyRef value(std::string_view key) {
    PyRef k = PyRef::steal(PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())));
    if (!k) return {};
    PyObject* v = PyDict_GetItemWithError(dict_, k.get());
    // A missing key gets a KeyError, so callers always see a pending error along with the empty
    // result.
    if (!v && !PyErr_Occurred()) PyErr_Format(PyExc_KeyError, "%U", k.get());
    // borrow takes its own reference; a null result stays null.
    return PyRef::borrow(v);
  }

  template <class F>
  bool convert(std::string_view key, F&& body) {
    try {
      PyRef v = value(key);
      if (!v) return false;
      body(v.get());
      return true;
    } catch (const PyErrorSet&) {
      return false;
    }
  }

  // Borrowed; the caller's dict must outlive this object.
  PyObject* dict_;
};

}  // namespace

lighting::LightGPU parse_light_dict(PyObject* spec) {
  if (!PyDict_Check(spec)) raise_value_error("Light spec must be a dict");
  PyLightDict source(spec);
  auto record = lighting::parse_light_dict(source);
  if (record) return *record;
  if (record.error().from_source) {
    // check_py_error re-raises the pending conversion error; SystemError covers the case where
    // none is pending.
    check_py_error();
    raise(PyExc_SystemError, "light dict conversion failed without an error");
  }
  // Other failures carry the parser's own validation message.
  raise_value_error(record.error().message);
}

}  // namespace mervane::py
