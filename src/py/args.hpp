#pragma once
// Sorting positional and keyword arguments into parameters, in the manner of
// a Python function: surplus positionals, unknown or repeated keywords and
// missing required parameters raise TypeError naming the function.
//
//   static const Signature sig{"camera_look_at", {"eye", "target", "up"}, 3};
//   PyObject* a[3];
//   parse(sig, args, nargs, kwnames, a);      // a[i] borrowed, null if absent
//   auto eye = arg<Vec3f>(a[0], "eye");
#include <climits>
#include <vector>

#include "py/errors.hpp"

namespace mervane::py {

struct Signature {
  const char* fname;               // as shown in messages: "PickResult.__new__"
  std::vector<const char*> names;  // parameters in order
  size_t required = 0;             // the first `required` parameters must be given
  size_t max_positional = SIZE_MAX;  // beyond this, keyword only
};

// Vectorcall form (METH_FASTCALL | METH_KEYWORDS).
void parse(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
           PyObject** out);
// Tuple and dict form (tp_new, tp_init).
void parse(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

}  // namespace mervane::py
