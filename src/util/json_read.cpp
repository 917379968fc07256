#include "util/json_read.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace mervane {
namespace {

// "line L, column C" for a byte offset, counted as the library counts its own
// faults (column: bytes since the last newline).
std::string text_place(std::string_view text, size_t position) {
  const std::string_view read = text.substr(0, std::min(position, text.size()));
  const size_t line = static_cast<size_t>(std::count(read.begin(), read.end(), '\n')) + 1;
  const size_t newline = read.rfind('\n');
  const size_t column = newline == read.npos ? read.size() : read.size() - newline - 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The library's fault text without its "[json.exception.parse_error.101] "
// tag, placed in the text when it carries no place of its own ("number
// overflow parsing '1e999'").
std::string fault_text(std::string_view text, std::size_t position, std::string_view what) {
  if (const size_t close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos)
    what.remove_prefix(close + 2);
  std::string fault(what);
  if (!fault.starts_with("parse error")) fault = "parse error at " + text_place(text, position) + ": " + fault;
  return fault;
}

// The parse fault of a SAX handler, kept as text.
class FaultText {
 public:
  explicit FaultText(std::string_view text) : text_(text) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& ex) {
    fault_ = fault_text(text_, position, ex.what());
    return false;
  }

  std::string take_fault() { return std::move(fault_); }

 protected:
  std::string_view text_;
  std::string fault_;
};

// The library's DOM builder with a depth count.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<Json>, public FaultText {
 public:
  BoundedDomParser(Json& root, std::string_view text) : json_sax_dom_parser(root, false), FaultText(text) {}
  using FaultText::parse_error;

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

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    fault_ = "nesting too deep: more than " + std::to_string(kMaxJsonDepth) + " levels of arrays and objects";
    return false;
  }

  size_t depth_ = 0;
};

// A character iterator that records how far the parser has read, so that
// callbacks without a position (a member name, a value) can be placed.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, const char* base, size_t* read) : p_(p), base_(base), read_(read) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    *read_ = static_cast<size_t>(p_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_;
  const char* base_;
  size_t* read_;
};

// Builds the tree itself (the library's builder keeps its state private),
// refusing repeated member names and noting where every value stands.
class LocatingParser : public FaultText {
 public:
  LocatingParser(Json& root, std::string_view text, const size_t& read,
                 std::unordered_map<const Json*, size_t>& offsets, size_t& root_offset)
      : FaultText(text), root_(root), read_(read), offsets_(offsets), root_offset_(root_offset) {}

  bool null() { return add(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return add(Json(v)) != nullptr; }
  bool number_integer(Json::number_integer_t v) { return add(Json(v)) != nullptr; }
  bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)) != nullptr; }
  bool number_float(Json::number_float_t v, const std::string&) { return add(Json(v)) != nullptr; }
  bool string(std::string& v) { return add(Json(std::move(v))) != nullptr; }
  bool binary(Json::binary_t&) { return false; }  // not produced by JSON text

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() {
    Frame& f = stack_.back();
    for (size_t i = 0; i < f.element_offsets.size(); ++i) offsets_[&(*f.value)[i]] = f.element_offsets[i];
    return close();
  }

  bool key(std::string& name) {
    Json& object = *stack_.back().value;
    if (object.contains(name)) {
      fault_ = "duplicate field `" + name + "` at " + text_place(text_, read_);
      return false;
    }
    key_ = std::move(name);
    return true;
  }

 private:
  struct Frame {
    Json* value;
    std::vector<size_t> element_offsets;  // arrays: noted when the array is complete
  };

  // Places `v` in the current container (or as the root); its address is
  // final unless it is an array element.
  Json* add(Json v) {
    const size_t at = read_;
    if (stack_.empty()) {
      root_ = std::move(v);
      root_offset_ = at;
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      f.value->push_back(std::move(v));
      f.element_offsets.push_back(at);
      return &f.value->back();
    }
    Json& member = (*f.value)[key_] = std::move(v);
    offsets_[&member] = at;
    return &member;
  }

  bool open(Json::value_t kind) {
    if (stack_.size() >= kMaxJsonDepth) {
      fault_ = "nesting too deep: more than " + std::to_string(kMaxJsonDepth) + " levels of arrays and objects";
      return false;
    }
    // The element may move when its parent array grows, but no parent grows
    // while this container is open.
    stack_.push_back({add(Json(kind)), {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  const size_t& read_;
  std::unordered_map<const Json*, size_t>& offsets_;
  size_t& root_offset_;
  std::vector<Frame> stack_;
  std::string key_;
};

}  // namespace

Result<void, std::string> read_json_located(std::string_view text, LocatedJson& out) {
  out.text_.assign(text);
  out.root_ = Json();
  out.offsets_.clear();
  out.root_offset_ = 0;
  size_t read = 0;
  LocatingParser sax(out.root_, out.text_, read, out.offsets_, out.root_offset_);
  const char* base = out.text_.data();
  CountingIterator first(base, base, &read), last(base + out.text_.size(), base, &read);
  if (!Json::sax_parse(first, last, &sax, Json::input_format_t::json, true)) {
    std::string fault = sax.take_fault();
    return fault.empty() ? std::string("parse error") : fault;
  }
  return {};
}

std::string LocatedJson::place(const Json& v) const {
  if (&v == &root_) return text_place(text_, root_offset_);
  auto it = offsets_.find(&v);
  return text_place(text_, it == offsets_.end() ? text_.size() : it->second);
}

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
