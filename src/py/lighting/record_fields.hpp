#pragma once
// A settings record bound from its fields, listed in the order of its
// constructor's text signature: argument i sets field i (an absent or None
// argument keeps the record's default; a float must be finite), and field i
// is the read-write property named after parameter i.
//
//   using Fields = RecordFields<SSRSettings, &SSRSettings::max_steps, &SSRSettings::thickness>;
//   void ClassDef<SSRSettings>::define(ClassSpec& c) { Fields::define(c, "(max_steps=48, thickness=0.5)"); }
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "py/class.hpp"
#include "py/signature.hpp"

namespace mervane::py {

template <class S, auto... Members>
struct RecordFields {
  // The class's text signature, constructor and properties.
  static void define(ClassSpec& c, const char* text_signature) {
    c.text_signature = text_signature;
    c.tp_new = constructor<S, make>;
    c.getset = getset(text_signature);
  }

  static S make(const Args& a) {
    S s;
    size_t i = 0;
    ((s.*Members = finite_arg_or<std::remove_cvref_t<decltype(s.*Members)>>(a[i++], s.*Members)), ...);
    return s;
  }

  static std::vector<PyGetSetDef> getset(const char* text_signature) {
    // Holds the property names for as long as the type lives.
    static const Signature params(std::string(ClassDef<S>::name), text_signature);
    if (params.size() != sizeof...(Members))
      throw std::logic_error(std::string(ClassDef<S>::name) + ": the signature and the fields differ in number");
    size_t i = 0;
    return {field_rw<S, Members>(params[i++].name.c_str())...};
  }
};

}  // namespace mervane::py
