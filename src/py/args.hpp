#pragma once
// Arguments of a Python call sorted into the parameters of the binding's
// text signature. A binding writes each parameter name once, in that text;
// the parser and the "argument 'name': " wrapping of conversion errors take
// the names from it. Surplus positionals, unknown or repeated keywords and
// missing required parameters raise TypeError naming the function.
//
// How a binding is written:
//
//   // A module function (py/registry.hpp): the text is parsed at the first call.
//   MERVANE_FUNCTION(camera_look_at, "(eye, target, up=None)", "Build a view matrix.") {
//     auto eye = arg<Vec3f>(a[0]);                 // a[i] is parameter i
//     auto up = arg_or<Vec3f>(a[2], kDefaultUp);   // absent: the fallback
//     if (a[2].given()) ...                        // present and not None
//     read_array_nd<float>(a[1].object, 2, a[1].name);  // helpers taking (object, name)
//     return result;                               // a new reference
//   }
//
//   // A method (py/class.hpp): PyObject* f(PyObject* self, const Args& a).
//   // The first text names it in messages; Python's name follows the last dot.
//   c.methods = {method<with_sun_angles>("SkySettings.with_sun_angles", "($self, azimuth_deg, elevation_deg)",
//                                        "Set the sun."),
//                static_method<preset>("SkySettings.preetham", "(turbidity, ground_albedo)")};
//
//   // A constructor: T make(const Args&), parsed from the class's text_signature
//   // and named "<Class>.__new__" in messages.
//   c.text_signature = "(feature_id, screen_x, screen_y)";
//   c.tp_new = constructor<PickResult, make_pick_result>;
//
// Texts take Python's markers: "(a, /, b, *, c=1)" makes a positional only
// and c keyword only. A text Python would not accept fails at the first call
// (methods: at import) with PanicException. MERVANE_FUNCTION_REQUIRED keeps
// parameters required that the text shows with a default.
//
// Migrating an old-style binding: delete the `static const Signature sig{...}`
// list and the `PyObject* a[N]; parse(...)` lines (the text signature already
// holds the names); write `arg<T>(a[i])` for `arg<T>(a[i], "name")`, and
// `a[i].object` where a raw object is wanted. A method or static method body
// loses its guard() and parse() and takes `const Args& a`; its entry becomes
// `method<f>(fname, "($self, ...)", doc)`, fname being the name the old list
// showed in messages ("Class.name" or "name"). A make function for a
// constructor takes `const Args& a` instead of (args, kwargs).
#include "py/convert.hpp"
#include "py/errors.hpp"
#include "py/signature.hpp"

namespace mervane::py {

// One parameter of a parsed call: the object (borrowed; null when absent)
// and the parameter's name.
struct Arg {
  PyObject* object;
  const char* name;

  explicit operator bool() const { return object != nullptr; }
  // Present and not None.
  bool given() const { return object && object != Py_None; }
};

class Args {
 public:
  Arg operator[](size_t i) const { return {slots_[i], (*sig_)[i].name.c_str()}; }

 private:
  friend Args parse(const Signature&, PyObject* const*, Py_ssize_t, PyObject*);
  friend Args parse(const Signature&, PyObject*, PyObject*);
  explicit Args(const Signature& sig) : sig_(&sig) {
    for (size_t i = 0; i < sig.size(); ++i) slots_[i] = nullptr;
  }

  const Signature* sig_;
  PyObject* slots_[Signature::kMaxParameters];
};

// Vectorcall form (METH_FASTCALL | METH_KEYWORDS).
Args parse(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Tuple and dict form (tp_new).
Args parse(const Signature& sig, PyObject* args, PyObject* kwargs);

template <class T>
T arg(Arg a) {
  return arg<T>(a.object, a.name);
}

template <class T>
T arg_or(Arg a, T fallback) {
  return arg_or<T>(a.object, a.name, std::move(fallback));
}

// An argument a setting stores: converted as arg<T>, then its floats must be
// finite (require_finite, naming the parameter).
template <class T>
T finite_arg(Arg a) {
  return finite_arg<T>(a.object, a.name);
}

template <class T>
T finite_arg_or(Arg a, T fallback) {
  if (!a) return fallback;
  return finite_arg<T>(a);
}

// How a setter stores a float argument, and so what it does with one that is
// not finite as a 32-bit float (NaN, the infinities, doubles beyond the f32
// range, which narrow to an infinity).
enum class Stored {
  finite,    // stored as given: refused (finite_arg)
  at_least,  // clamped from below, max(v, lo) with NaN giving lo: NaN and -inf
             // reach the bound; +inf has none to take and is refused
  clamped,   // clamped to a range (clamp_or_low): NaN takes the lower bound,
             // an infinity the nearer one
};

template <Stored K = Stored::finite>
float stored_float(Arg a) {
  if constexpr (K == Stored::finite) {
    return finite_arg<float>(a);
  } else {
    const float v = arg<float>(a);
    if (K == Stored::at_least && std::isinf(v) && v > 0.0f) raise_not_finite(a.name, v);
    return v;
  }
}

// Parameters first, first + 1, ... converted in order, one kind each, before
// the setter changes anything (so a refused one leaves no partial update).
template <Stored... Kinds>
std::array<float, sizeof...(Kinds)> stored_floats(const Args& a, size_t first = 0) {
  size_t i = first;
  return {stored_float<Kinds>(a[i++])...};
}

// N parameters from first on, all stored as given.
template <size_t N>
std::array<float, N> finite_floats(const Args& a, size_t first = 0) {
  std::array<float, N> v{};
  for (size_t i = 0; i < N; ++i) v[i] = finite_arg<float>(a[first + i]);
  return v;
}

}  // namespace mervane::py
