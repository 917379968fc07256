/*
 * Implements the terrain readers over Python objects. Each read fetches an attribute with getattr;
 * a failed fetch returns Raised with the Python error pending. Conversion runs through convert,
 * which turns a PyErrorSet into Unusable while leaving that error pending. The sequence and pair
 * reads can also capture the value's repr for the reader's message. PyConfigSource stores every
 * section it hands out by name, so the returned references stay backed by a map entry.
 */
#include "py/terrain/attr_source.hpp"

#include <limits>

#include "py/convert.hpp"

namespace mervane::py {
namespace {

using Read = terrain::AttrSource::Read;

// Runs a conversion; a raised Python error stays pending and makes the value unusable.
template <class F>
Read convert(F&& f) {
  // Only PyErrorSet is caught, so any other exception passes through to the caller.
  try {
    f();
    return Read::Ok;
  } catch (const PyErrorSet&) {
    return Read::Unusable;
  }
}

// repr() of `value` into `shown`, with the pending conversion error set
// aside meanwhile; false when repr raised (its error replaces the other).
bool show(PyObject* value, std::string& shown) {
  PyObject *type, *error, *tb;
  // PyErr_Fetch clears the error indicator, so PyObject_Repr runs without a pending exception.
  // PyErr_Restore reinstates the saved error afterwards.
  PyErr_Fetch(&type, &error, &tb);
  try {
    PyRef text = check(PyObject_Repr(value));
    shown = from_py<std::string>(text.get());
  } catch (const PyErrorSet&) {
    // The saved conversion error is dropped, which leaves the repr failure as the only pending
    // error.
    Py_XDECREF(type);
    Py_XDECREF(error);
    Py_XDECREF(tb);
    return false;
  }
  PyErr_Restore(type, error, tb);
  return true;
}

}  // namespace

PyRef PyAttrSource::attribute(std::string_view name) const {
  // A null object returns null without setting any error. This is how reads on a missing optional
  // section become Raised with nothing pending.
  if (!object_) return {};
  PyRef key = PyRef::steal(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  // If the key string cannot be built, its error stays pending.
  if (!key) return {};
  return PyRef::steal(PyObject_GetAttr(object_.get(), key.get()));
}

// The macro returns Raised from the method that uses it, before any conversion is attempted.
#define MERVANE_ATTRIBUTE(var, name) \
  PyRef var = attribute(name);       \
  if (!var) return Read::Raised

Read PyAttrSource::number(std::string_view name, double& out) {
  MERVANE_ATTRIBUTE(v, name);
  return convert([&] { out = from_py<double>(v.get()); });
}

Read PyAttrSource::integer(std::string_view name, int64_t& out) {
  MERVANE_ATTRIBUTE(v, name);
  return convert([&] { out = from_py<int64_t>(v.get()); });
}

Read PyAttrSource::index(std::string_view name, uint64_t max, uint64_t& out) {
  MERVANE_ATTRIBUTE(v, name);
  return convert([&] {
    // The full uint64 range cannot be given as a long long bound, so this case uses the dedicated
    // unsigned conversion. Smaller limits go through int_from_py with the range 0..max.
    if (max == std::numeric_limits<uint64_t>::max()) {
      out = uint64_from_py(v.get());
    } else {
      out = static_cast<uint64_t>(int_from_py(v.get(), 0, static_cast<long long>(max)));
    }
  });
}

Read PyAttrSource::flag(std::string_view name, bool& out) {
  MERVANE_ATTRIBUTE(v, name);
  return convert([&] { out = from_py<bool>(v.get()); });
}

Read PyAttrSource::text(std::string_view name, std::string& out) {
  MERVANE_ATTRIBUTE(v, name);
  return convert([&] { out = from_py<std::string>(v.get()); });
}

Read PyAttrSource::lowered_text(std::string_view name, std::string& out) {
  MERVANE_ATTRIBUTE(v, name);
  return convert([&] { out = lowered_str(v.get()); });
}

Read PyAttrSource::numbers(std::string_view name, std::vector<float>& out, std::string* shown) {
  MERVANE_ATTRIBUTE(v, name);
  const Read r = convert([&] { out = from_py<std::vector<float>>(v.get()); });
  // Here shown may be null, in which case no repr is attempted. A failing repr turns Unusable into
  // Raised.
  if (r == Read::Unusable && shown && !show(v.get(), *shown)) return Read::Raised;
  return r;
}

Read PyAttrSource::number_pair(std::string_view name, std::array<double, 2>& out, std::string& shown) {
  MERVANE_ATTRIBUTE(v, name);
  const Read r = convert([&] { out = from_py<std::array<double, 2>>(v.get()); });
  if (r == Read::Unusable && !show(v.get(), shown)) return Read::Raised;
  return r;
}

Read PyAttrSource::integer_pair(std::string_view name, std::array<int64_t, 2>& out, std::string& shown) {
  MERVANE_ATTRIBUTE(v, name);
  const Read r = convert([&] { out = from_py<std::array<int64_t, 2>>(v.get()); });
  if (r == Read::Unusable && !show(v.get(), shown)) return Read::Raised;
  return r;
}

#undef MERVANE_ATTRIBUTE

terrain::AttrSource* PyConfigSource::required_section(std::string_view name) {
  PyRef section = keys_.attribute(name);
  // A missing required section returns null with the getattr error pending, and nothing is stored.
  if (!section) return nullptr;
  // Fetching the same name again reassigns the stored source in place, so earlier references now
  // see the new object.
  auto [it, inserted] = sections_.insert_or_assign(std::string(name), PyAttrSource(std::move(section)));
  return &it->second;
}

terrain::AttrSource& PyConfigSource::optional_section(std::string_view name) {
  PyRef section = keys_.attribute(name);
  // A missing optional section has its error cleared and a null source stored. Every read on that
  // source then returns Raised with nothing pending.
  if (!section) PyErr_Clear();
  auto [it, inserted] = sections_.insert_or_assign(std::string(name), PyAttrSource(std::move(section)));
  return it->second;
}

PyRef PyConfigSource::section_object(std::string_view name) const {
  // std::less<> lets the string_view be looked up without building a std::string. Optional
  // sections are found here too, and are null when they were absent.
  auto it = sections_.find(name);
  return it == sections_.end() ? PyRef{} : it->second.object();
}

}  // namespace mervane::py
