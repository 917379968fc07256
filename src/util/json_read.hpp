#pragma once
// JSON documents from outside (GIS documents, tag texts), read whole into a
// nlohmann::json tree. Objects are std::map-backed, so their members are
// visited in ascending byte order of the names; numbers keep their kind
// (unsigned, signed, double); a repeated member name keeps its last value.
//
//   auto doc = read_json(bytes);               // strict: one value, white space after it
//   if (!doc) return "invalid JSON: " + doc.error();
//
// Arrays and objects nested deeper than kMaxJsonDepth are refused while
// reading, so hostile input cannot grow the tree's depth.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace mervane {

using Json = nlohmann::json;

inline constexpr size_t kMaxJsonDepth = 512;

// The tree, or a description of the fault naming line and column
// ("parse error at line 1, column 4: syntax error while parsing value - ..."),
// or "nesting too deep: more than 512 levels of arrays and objects".
Result<Json, std::string> read_json(std::string_view text);

// The member `name` of `v` when `v` is an object that has it; null otherwise.
const Json* json_member(const Json& v, const char* name);

// The text of `v` when it is a string; empty otherwise (also for null).
inline std::string_view json_text(const Json* v) {
  return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}

// A strict tree for typed readers of files (presets): also refuses a member
// name given twice in one object ("duplicate field `floor` at line 3, column
// 9"), and remembers where each value stands so that a reader can place a
// wrong type or a missing member in the text.
//
//   LocatedJson doc;
//   if (auto r = read_json_located(text, doc); !r) return r.error();
//   if (!v.is_number()) return "invalid type, expected f32 at " + doc.place(v);
class LocatedJson {
 public:
  LocatedJson() = default;
  LocatedJson(const LocatedJson&) = delete;
  LocatedJson& operator=(const LocatedJson&) = delete;

  const Json& root() const { return root_; }
  // "line L, column C" just past the value's text (past the opening bracket
  // of an array or object), columns counted from 0 like the parser's faults.
  std::string place(const Json& v) const;

 private:
  friend Result<void, std::string> read_json_located(std::string_view text, LocatedJson& out);
  std::string text_;
  Json root_;
  size_t root_offset_ = 0;
  std::unordered_map<const Json*, size_t> offsets_;
};

// Reads `text` into `out` (replacing what it held); errors as read_json's.
Result<void, std::string> read_json_located(std::string_view text, LocatedJson& out);

// A number's JSON text: integers as written without a fraction part, other
// numbers in the shortest form that reads back to the same double, with a
// ".0" on whole values ("12", "-3", "12.0", "0.1", "1e+300").
std::string json_number_text(const Json& number);

}  // namespace mervane
