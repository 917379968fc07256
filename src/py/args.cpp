/*
 * Sorts the positional and keyword arguments of a Python call into the slots of an Args, one slot
 * per signature parameter, for both the vectorcall form and the tuple-and-dict form. A call that
 * has only positionals, and that the signature can take, fills the slots directly. Otherwise
 * Signature::sort places the keywords, and any error it returns is raised as TypeError. The
 * positionals are copied in last.
 */
#include "py/args.hpp"

namespace mervane::py {
namespace {

// A keyword as UTF-8; nullopt for a key that is not a str.
std::optional<std::string_view> keyword_text(PyObject* key) {
  Py_ssize_t size = 0;
  // A key that is not a str, or a failed UTF-8 conversion, gives nullopt. PyErr_Clear drops any
  // error the conversion set, so only the nullopt reaches sort.
  const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
  if (!text) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(text, static_cast<size_t>(size));
}

void raise_if(const std::optional<std::string>& error) {
  if (error) raise_type_error(*error);
}

}  // namespace

Args parse(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Args out(sig);
  const size_t n = static_cast<size_t>(nargs);
  const size_t nkw = kwnames ? static_cast<size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  if (nkw == 0 && sig.fits_positional(n)) {
    for (size_t i = 0; i < n; ++i) out.slots_[i] = args[i];
    return out;
  }
  raise_if(sig.sort(
      n, nkw, [&](size_t j) { return keyword_text(PyTuple_GET_ITEM(kwnames, j)); },
      [&](size_t i, size_t j) { out.slots_[i] = args[n + j]; }));
  for (size_t i = 0; i < n; ++i) out.slots_[i] = args[i];
  return out;
}

Args parse(const Signature& sig, PyObject* args, PyObject* kwargs) {
  Args out(sig);
  const size_t n = args ? static_cast<size_t>(PyTuple_GET_SIZE(args)) : 0;
  const size_t nkw = kwargs ? static_cast<size_t>(PyDict_GET_SIZE(kwargs)) : 0;
  if (nkw == 0 && sig.fits_positional(n)) {
    for (size_t i = 0; i < n; ++i) out.slots_[i] = PyTuple_GET_ITEM(args, i);
    return out;
  }
  // Keywords are asked for in order, so the dictionary is walked alongside.
  Py_ssize_t pos = 0;
  PyObject* value = nullptr;
  auto keyword = [&](size_t) -> std::optional<std::string_view> {
    PyObject* key = nullptr;
    // Each step of PyDict_Next yields a key and its value together. The value is kept in the
    // shared variable so that the placing callback stores the value paired with the key just read.
    if (!PyDict_Next(kwargs, &pos, &key, &value)) return std::nullopt;
    return keyword_text(key);
  };
  raise_if(sig.sort(n, nkw, keyword, [&](size_t i, size_t) { out.slots_[i] = value; }));
  for (size_t i = 0; i < n; ++i) out.slots_[i] = PyTuple_GET_ITEM(args, i);
  return out;
}

}  // namespace mervane::py
