#include "py/args.hpp"

#include <cstring>
#include <string>

namespace mervane::py {
namespace {

std::string plural(size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void check_positional(const Signature& sig, size_t nargs) {
  size_t max = std::min(sig.max_positional, sig.names.size());
  if (nargs <= max) return;
  std::string takes;
  if (sig.required < max && sig.required < sig.names.size())
    takes = "from " + std::to_string(std::min(sig.required, max)) + " to " + std::to_string(max) +
            " positional arguments";
  else
    takes = plural(max, "positional argument");
  raise_type_error(std::string(sig.fname) + "() takes " + takes + " but " + std::to_string(nargs) +
                   (nargs == 1 ? " was" : " were") + " given");
}

void set_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
  const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
  if (!k) {
    PyErr_Clear();
    raise_type_error(std::string(sig.fname) + "() keywords must be strings");
  }
  for (size_t i = 0; i < sig.names.size(); ++i) {
    if (std::strcmp(sig.names[i], k) != 0) continue;
    if (out[i]) raise_type_error(std::string(sig.fname) + "() got multiple values for argument '" + k + "'");
    out[i] = value;
    return;
  }
  raise_type_error(std::string(sig.fname) + "() got an unexpected keyword argument '" + k + "'");
}

void check_missing(const Signature& sig, PyObject** out) {
  std::vector<const char*> missing;
  for (size_t i = 0; i < sig.required && i < sig.names.size(); ++i)
    if (!out[i]) missing.push_back(sig.names[i]);
  if (missing.empty()) return;
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i) list += (i + 1 == missing.size()) ? " and " : ", ";
    list += std::string("'") + missing[i] + "'";
  }
  bool positional = true;
  for (size_t i = 0; i < sig.required; ++i)
    if (!out[i] && i >= sig.max_positional) positional = false;
  raise_type_error(std::string(sig.fname) + "() missing " + std::to_string(missing.size()) +
                   " required " + (positional ? "positional" : "keyword") + " argument" +
                   (missing.size() == 1 ? "" : "s") + ": " + list);
}

}  // namespace

void parse(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           PyObject** out) {
  for (size_t i = 0; i < sig.names.size(); ++i) out[i] = nullptr;
  check_positional(sig, static_cast<size_t>(nargs));
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < nk; ++i) set_keyword(sig, PyTuple_GET_ITEM(kwnames, i), args[nargs + i], out);
  }
  check_missing(sig, out);
}

void parse(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (size_t i = 0; i < sig.names.size(); ++i) out[i] = nullptr;
  Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  check_positional(sig, static_cast<size_t>(nargs));
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) set_keyword(sig, key, value, out);
  }
  check_missing(sig, out);
}

}  // namespace mervane::py
