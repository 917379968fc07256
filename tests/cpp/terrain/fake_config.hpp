/*
 * Every FakeSource read goes through one helper. It logs the prefixed key, refuses to run while
 * the shared pending string is non-empty, then looks the key up and converts its Value. FakeConfig
 * owns the log and the pending string and hands both by pointer to its top-level source and to
 * each section source it opens. All reads of one configuration therefore share a single ordered
 * log and a single error slot. Section sources are kept in a deque so that references returned
 * earlier stay valid as more sections open.
 */
#pragma once
// A terrain configuration for tests: objects with attributes whose values
// convert like the Python values they stand for. Reads are logged as
// "section.key" (or "key" for the configuration's own) so tests can check
// the order of reading, and a failed read leaves a pending error that a
// reader must pass on or drop.
#include <cctype>
#include <deque>
#include <optional>
#include <stdexcept>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "terrain/params/source.hpp"

namespace mervane::terrain::testing {

// Declared ahead so List and Tuple can hold vectors of it; std::vector accepts an incomplete
// element type.
struct Value;
struct List { std::vector<Value> items; };
struct Tuple { std::vector<Value> items; };
struct None {};
// Values beyond int64_t let tests check that integer rejects them; big builds such values.
struct Int { __int128 v; };  // a Python int of any size we need
// A key in raising makes a read fail as a missing attribute even when the key is present, and
// section lookup treats a raising name the same way.
struct Object { std::map<std::string, Value> attrs; std::set<std::string> raising; };

// The implicit constructors let nested brace lists build whole configurations. Without the const
// char* overload, a string literal would pick the bool constructor, because pointer to bool is a
// standard conversion.
struct Value {
  std::variant<None, bool, Int, double, std::string, List, Tuple, std::shared_ptr<Object>> v;
  Value() : v(None{}) {}
  Value(None n) : v(n) {}
  Value(bool b) : v(b) {}
  Value(int i) : v(Int{i}) {}
  Value(Int i) : v(i) {}
  Value(double d) : v(d) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(List l) : v(std::move(l)) {}
  Value(Tuple t) : v(std::move(t)) {}
  // The object is moved into a new shared_ptr, and copies of this Value then share that one
  // object.
  Value(Object o) : v(std::make_shared<Object>(std::move(o))) {}
};

inline Int big(__int128 v) { return Int{v}; }

class FakeSource final : public AttrSource {
 public:
  FakeSource(std::shared_ptr<Object> object, std::string prefix, std::vector<std::string>* log, std::string* pending)
      : object_(std::move(object)), prefix_(std::move(prefix)), log_(log), pending_(pending) {}

  // Accepts bool, Int or double, so an Int 3 reads as 3.0; a string is Unusable.
  Read number(std::string_view name, double& out) override {
    return with(name, [&](const Value& v) { return as_number(v, out); });
  }
  // Doubles are refused even when whole. An Int outside int64_t, e.g. big of int64 max + 1, reads
  // as Unusable with a TypeError pending.
  Read integer(std::string_view name, int64_t& out) override {
    return with(name, [&](const Value& v) {
      __int128 i = 0;
      if (!as_int(v, i) || i < std::numeric_limits<int64_t>::min() || i > std::numeric_limits<int64_t>::max())
        return false;
      out = static_cast<int64_t>(i);
      return true;
    });
  }
  // Accepts 0 through max inclusive; with max 3, both 4 and -1 are Unusable.
  Read index(std::string_view name, uint64_t max, uint64_t& out) override {
    return with(name, [&](const Value& v) {
      __int128 i = 0;
      if (!as_int(v, i) || i < 0 || i > static_cast<__int128>(max)) return false;
      out = static_cast<uint64_t>(i);
      return true;
    });
  }
  // Only a real bool passes; Int 1 is Unusable.
  Read flag(std::string_view name, bool& out) override {
    return with(name, [&](const Value& v) {
      const bool* b = std::get_if<bool>(&v.v);
      if (b) out = *b;
      return b != nullptr;
    });
  }
  Read text(std::string_view name, std::string& out) override {
    return with(name, [&](const Value& v) {
      const std::string* s = std::get_if<std::string>(&v.v);
      if (s) out = *s;
      return s != nullptr;
    });
  }
  // The lowering runs whatever the result, on whatever out holds. The cast to unsigned char keeps
  // tolower defined for bytes above 127.
  Read lowered_text(std::string_view name, std::string& out) override {
    const Read r = text(name, out);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
  }
  // Takes a List or Tuple of numbers, and the loop stops at the first item that is not one. On
  // failure, shown (if given) gets the repr of the whole value, e.g. [1, 'a'].
  Read numbers(std::string_view name, std::vector<float>& out, std::string* shown) override {
    return with(name, [&](const Value& v) {
      const std::vector<Value>* items = sequence(v);
      bool ok = items != nullptr;
      out.clear();
      for (size_t i = 0; ok && i < items->size(); ++i) {
        double d = 0;
        ok = as_number((*items)[i], d);
        out.push_back(static_cast<float>(d));
      }
      if (!ok && shown) *shown = repr(v);
      return ok;
    });
  }
  // Only a Tuple of exactly two numbers passes; a two-item List is Unusable.
  Read number_pair(std::string_view name, std::array<double, 2>& out, std::string& shown) override {
    return with(name, [&](const Value& v) {
      const Tuple* t = std::get_if<Tuple>(&v.v);
      bool ok = t && t->items.size() == 2 && as_number(t->items[0], out[0]) && as_number(t->items[1], out[1]);
      if (!ok) shown = repr(v);
      return ok;
    });
  }
  // Both items must be Int or bool; a double in either place fails and shown gets the repr.
  Read integer_pair(std::string_view name, std::array<int64_t, 2>& out, std::string& shown) override {
    return with(name, [&](const Value& v) {
      const Tuple* t = std::get_if<Tuple>(&v.v);
      __int128 a = 0, b = 0;
      bool ok = t && t->items.size() == 2 && as_int(t->items[0], a) && as_int(t->items[1], b);
      if (ok) out = {static_cast<int64_t>(a), static_cast<int64_t>(b)};
      else shown = repr(v);
      return ok;
    });
  }
  // Clears the string shared by every source of the same FakeConfig, so reads can resume on all of
  // them.
  void discard_error() override { pending_->clear(); }

  static std::string repr(const Value& v) {
    struct Show {
      std::string operator()(None) const { return "None"; }
      std::string operator()(bool b) const { return b ? "True" : "False"; }
      std::string operator()(Int i) const { return std::to_string(static_cast<long long>(i.v)); }
      std::string operator()(double d) const {
        // std::to_string prints six decimals. Trailing zeros are dropped but one digit stays after
        // the point: 1.5 gives "1.5" and 2.0 gives "2.0".
        std::string s = std::to_string(d);
        while (s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
        return s;
      }
      std::string operator()(const std::string& s) const { return "'" + s + "'"; }
      std::string operator()(const List& l) const { return join(l.items, "[", "]"); }
      // A one-item tuple prints with a trailing comma, e.g. (3,).
      std::string operator()(const Tuple& t) const { return join(t.items, "(", t.items.size() == 1 ? ",)" : ")"); }
      std::string operator()(const std::shared_ptr<Object>&) const { return "<object>"; }
      static std::string join(const std::vector<Value>& items, const char* open, const char* close) {
        std::string s = open;
        for (size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + repr(items[i]);
        return s + close;
      }
    };
    return std::visit(Show{}, v.v);
  }

 private:
  // The key is logged before the pending check, so even a refused read shows up in the log. A null
  // source object, a raising key or an absent key sets an AttributeError and returns Raised. A
  // failed conversion sets a TypeError and returns Unusable, possibly after writing part of out.
  template <class F>
  Read with(std::string_view name, F&& convert) {
    const std::string key(name);
    log_->push_back(prefix_ + key);
    if (!pending_->empty()) throw std::logic_error("read with an error pending: " + *pending_);
    if (!object_ || object_->raising.count(key) || !object_->attrs.count(key)) {
      *pending_ = "AttributeError: " + key;
      return Read::Raised;
    }
    if (convert(object_->attrs.at(key))) return Read::Ok;
    *pending_ = "TypeError: " + key;
    return Read::Unusable;
  }

  static const std::vector<Value>* sequence(const Value& v) {
    if (const auto* l = std::get_if<List>(&v.v)) return &l->items;
    if (const auto* t = std::get_if<Tuple>(&v.v)) return &t->items;
    return nullptr;
  }
  // bool counts as an integer, as in Python, where True equals 1.
  static bool as_int(const Value& v, __int128& out) {
    if (const bool* b = std::get_if<bool>(&v.v)) return out = *b, true;
    if (const Int* i = std::get_if<Int>(&v.v)) return out = i->v, true;
    return false;
  }
  // Integers are tried first, so bool and Int both become doubles; a string fails.
  static bool as_number(const Value& v, double& out) {
    __int128 i = 0;
    if (as_int(v, i)) return out = static_cast<double>(i), true;
    if (const double* d = std::get_if<double>(&v.v)) return out = *d, true;
    return false;
  }

  std::shared_ptr<Object> object_;
  std::string prefix_;
  // log_ and pending_ point into the owning FakeConfig without owning anything, so a source must
  // not outlive it.
  std::vector<std::string>* log_;
  std::string* pending_;
};

class FakeConfig final : public ConfigSource {
 public:
  // log and pending are declared before config_ and keys_, and config_ before keys_, so all of
  // them exist when keys_ is built from them. The empty prefix logs top-level reads as the bare
  // key.
  explicit FakeConfig(Object config)
      : config_(std::make_shared<Object>(std::move(config))), keys_(config_, "", &log, &pending) {}

  std::vector<std::string> log;  // every attribute read, in order
  std::string pending;           // the error a Python source would hold ("" when none)

  AttrSource& keys() override { return keys_; }
  // Logs the bare section name. A missing or raising section sets an AttributeError and returns
  // nullptr, without checking for an earlier pending error. An attribute that is not an object
  // yields a source whose every read raises.
  AttrSource* required_section(std::string_view name) override {
    log.push_back(std::string(name));
    auto object = section(name);
    if (!object) {
      pending = "AttributeError: " + std::string(name);
      return nullptr;
    }
    // deque::emplace_back leaves references to earlier elements valid, so pointers handed out
    // before stay usable.
    return &sections_.emplace_back(std::move(*object), std::string(name) + ".", &log, &pending);
  }
  // A missing section sets no error here. The source gets a null object instead, so each later
  // read through it is Raised and sets the AttributeError at that point.
  AttrSource& optional_section(std::string_view name) override {
    log.push_back(std::string(name));
    auto object = section(name);
    return sections_.emplace_back(object.value_or(nullptr), std::string(name) + ".", &log, &pending);
  }

 private:
  // The section object; an attribute holding another value reads as an
  // object without attributes. Nothing when the attribute is missing.
  std::optional<std::shared_ptr<Object>> section(std::string_view name) {
    auto it = config_->attrs.find(std::string(name));
    if (it == config_->attrs.end() || config_->raising.count(std::string(name))) return std::nullopt;
    if (auto* o = std::get_if<std::shared_ptr<Object>>(&it->second.v)) return *o;
    return std::make_shared<Object>();
  }

  std::shared_ptr<Object> config_;
  FakeSource keys_;
  std::deque<FakeSource> sections_;
};

}  // namespace mervane::terrain::testing
