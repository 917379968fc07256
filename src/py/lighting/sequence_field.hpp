#pragma once
// Read-write property for a std::array<T, N> field that Python sees as a
// list and assigns from any sequence of exactly N items.
#include <array>

#include "py/class.hpp"

namespace mervane::py {

template <class C, class T, size_t N, std::array<T, N> C::*Member>
FixedSequence<T, N> get_sequence_field(const C& c) {
  return {c.*Member};
}

template <class C, class T, size_t N, std::array<T, N> C::*Member>
void set_sequence_field(C& c, FixedSequence<T, N> v) {
  c.*Member = v.items;
}

template <class C, class T, size_t N, std::array<T, N> C::*Member>
PyGetSetDef sequence_field_rw(const char* name) {
  return computed_rw<C, get_sequence_field<C, T, N, Member>, set_sequence_field<C, T, N, Member>,
                     FixedSequence<T, N>>(name);
}

}  // namespace mervane::py
