/*
 * An in-memory LightDictSource for tests whose entries imitate Python None, float, str, list and
 * tuple values, plus a set of keys whose lookup fails. find reports each key as present, absent or
 * failed. The typed readers then fetch the entry through at() and, on a type or range mismatch,
 * store a message in pending() and return false, like a pending Python error; discard_error clears
 * it. at() throws std::out_of_range for a key not in the map, so callers find a key before reading
 * it.
 */
#pragma once
// A light dict for tests: values behave like the Python ones they stand for.
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "lighting/light_dict.hpp"

namespace mervane::lighting::testing {

struct Value;
struct List { std::vector<Value> items; };   // a Python list
struct Tuple { std::vector<Value> items; };  // a Python tuple
struct None {};

struct Value {
  std::variant<None, double, std::string, List, Tuple> v;
  Value(None n) : v(n) {}
  Value(double d) : v(d) {}
  // Integers are stored as doubles, so 3 and 3.0 are indistinguishable, and index() accepts
  // either.
  Value(int i) : v(static_cast<double>(i)) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(List l) : v(std::move(l)) {}
  Value(Tuple t) : v(std::move(t)) {}
};

class FakeLightDict final : public LightDictSource {
 public:
  FakeLightDict(std::map<std::string, Value> entries, std::set<std::string> failing = {})
      : entries_(std::move(entries)), failing_lookups_(std::move(failing)) {}

  // The error a Python source would have left pending ("" when none).
  const std::string& pending() const { return pending_; }

  Lookup find(std::string_view key) override {
    // A failing key fails even when it is also present in the entries.
    if (failing_lookups_.count(std::string(key))) {
      pending_ = "lookup of " + std::string(key);
      return Lookup::Failed;
    }
    return entries_.count(std::string(key)) ? Lookup::Present : Lookup::Absent;
  }
  void discard_error() override { pending_.clear(); }

  bool text(std::string_view key, std::string& as_written, std::string& lowered) override {
    const auto* s = std::get_if<std::string>(&at(key).v);
    if (!s) return fail("not a str");
    as_written = lowered = *s;
    // Each byte goes through unsigned char because tolower requires a value representable as
    // unsigned char; only ASCII letters are lowered.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
  }
  bool number(std::string_view key, float& out) override { return as_number(at(key), out); }
  // Accepts a list or a tuple of exactly three numbers. If a later item is not a number, the
  // earlier items of out have already been written.
  bool vec3(std::string_view key, std::array<float, 3>& out) override {
    const Value& v = at(key);
    const std::vector<Value>* items = nullptr;
    if (auto* l = std::get_if<List>(&v.v)) items = &l->items;
    if (auto* t = std::get_if<Tuple>(&v.v)) items = &t->items;
    if (!items) return fail("not a sequence");
    if (items->size() != 3) return fail("expected a sequence of length 3");
    for (size_t i = 0; i < 3; ++i)
      if (!as_number((*items)[i], out[i])) return false;
    return true;
  }
  bool index(std::string_view key, uint32_t& out) override {
    const auto* d = std::get_if<double>(&at(key).v);
    // A value with a fractional part, or outside 0 to the uint32 maximum, is rejected with its own
    // message.
    if (!d || *d != std::floor(*d)) return fail("not an integer");
    if (*d < 0 || *d > std::numeric_limits<uint32_t>::max()) return fail("out of range");
    out = static_cast<uint32_t>(*d);
    return true;
  }
  std::optional<size_t> list_size(std::string_view key) override {
    // Only a List has a size; a Tuple or any other value gives nullopt.
    if (const auto* l = std::get_if<List>(&at(key).v)) return l->items.size();
    return std::nullopt;
  }
  bool list_number(std::string_view key, size_t i, float& out) override {
    // std::get throws if the entry is not a List and items.at(i) throws past the end, so list_size
    // is checked first. A non-number item returns false without setting a pending message.
    const auto& items = std::get<List>(at(key).v).items;
    const auto* d = std::get_if<double>(&items.at(i).v);
    if (!d) return false;
    out = static_cast<float>(*d);
    return true;
  }

 private:
  const Value& at(std::string_view key) const { return entries_.at(std::string(key)); }
  bool fail(const char* why) {
    pending_ = why;
    return false;
  }
  bool as_number(const Value& v, float& out) {
    const auto* d = std::get_if<double>(&v.v);
    if (!d) return fail("must be real number");
    out = static_cast<float>(*d);
    return true;
  }

  std::map<std::string, Value> entries_;
  std::set<std::string> failing_lookups_;
  // Holds the most recent failure message until discard_error clears it.
  std::string pending_;
};

}  // namespace mervane::lighting::testing
