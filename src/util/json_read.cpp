#include "util/json_read.hpp"

#include <algorithm>
#include <utility>

namespace mervane {
namespace {

// The library's DOM builder with a depth count and its fault kept as text.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  BoundedDomParser(Json& root, std::string_view text) : json_sax_dom_parser(root, false), text_(text) {}

  bool start_object(std::size_t n) { return enter() && json_sax_dom_parser::start_object(n); }
  bool start_array(std::size_t n) { return enter() && json_sax_dom_parser::start_array(n); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& ex) {
    // what() is "[json.exception.parse_error.101] parse error at line ..."
    std::string_view text = ex.what();
    if (const size_t close = text.find("] "); text.starts_with("[json.exception.") && close != text.npos)
      text.remove_prefix(close + 2);
    fault_ = text;
    // A number overflow ("number overflow parsing '1e999'") carries no place.
    if (!fault_.starts_with("parse error")) fault_ = where(position) + fault_;
    return false;
  }

  std::string take_fault() { return std::move(fault_); }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    fault_ = "nesting too deep: more than " + std::to_string(kMaxJsonDepth) + " levels of arrays and objects";
    return false;
  }

  // "parse error at line L, column C: " for a byte offset, counted as the
  // library counts its own faults (column: bytes since the last newline).
  std::string where(size_t position) const {
    const std::string_view read = text_.substr(0, std::min(position, text_.size()));
    const size_t line = static_cast<size_t>(std::count(read.begin(), read.end(), '\n')) + 1;
    const size_t newline = read.rfind('\n');
    const size_t column = newline == read.npos ? read.size() : read.size() - newline - 1;
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  }

  std::string_view text_;
  size_t depth_ = 0;
  std::string fault_;
};

}  // namespace

Result<Json, std::string> read_json(std::string_view text) {
  Json root;
  BoundedDomParser sax(root, text);
  if (!Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true)) {
    std::string fault = sax.take_fault();
    return fault.empty() ? std::string("parse error") : fault;
  }
  return root;
}

const Json* json_member(const Json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

std::string json_number_text(const Json& number) { return number.dump(); }

}  // namespace mervane
