#include "util/json_read.hpp"

#include <utility>

namespace mervane {
namespace {

// The library's DOM builder with a depth count and its fault kept as text.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit BoundedDomParser(Json& root) : json_sax_dom_parser(root, false) {}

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
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    // what() is "[json.exception.parse_error.101] parse error at line ..."
    std::string_view text = ex.what();
    if (const size_t close = text.find("] "); text.starts_with("[json.exception.") && close != text.npos)
      text.remove_prefix(close + 2);
    fault_ = text;
    return false;
  }

  std::string take_fault() { return std::move(fault_); }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    fault_ = "nesting too deep: more than " + std::to_string(kMaxJsonDepth) + " levels of arrays and objects";
    return false;
  }

  size_t depth_ = 0;
  std::string fault_;
};

}  // namespace

Result<Json, std::string> read_json(std::string_view text) {
  Json root;
  BoundedDomParser sax(root);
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
