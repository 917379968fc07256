#include "io/text_lines.hpp"

#include <charconv>
#include <limits>

#include "util/utf8.hpp"

namespace mervane::io {
namespace {

// True when the digits of a float that did not fit (from_chars reported
// out of range) stand for a value of at least 1: then it overflowed,
// otherwise it underflowed. `t` is known to be a decimal number.
bool overflowed(std::string_view t) {
  int64_t mag = 0;  // power of ten of the leading digit, roughly
  bool seen_digit = false, after_point = false;
  size_t i = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.') {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      if (!seen_digit && c != '0') {
        seen_digit = true;
        if (after_point) --mag;
      } else if (!seen_digit && after_point) {
        --mag;
      } else if (seen_digit && !after_point) {
        ++mag;
      }
    } else if (c == 'e' || c == 'E') {
      break;
    }
  }
  if (i < t.size()) {
    int64_t e = 0;
    bool neg = false;
    size_t k = i + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    for (; k < t.size(); ++k) e = std::min<int64_t>(e * 10 + (t[k] - '0'), int64_t{1} << 40);
    mag += neg ? -e : e;
  }
  return mag >= 0;
}

}  // namespace

Result<bool, IoError> LineReader::next(std::string_view& line) {
  auto n = file_.read_text_line(buf_, std::numeric_limits<size_t>::max());
  if (!n) return n.error();
  if (*n == 0) return false;
  line = buf_;
  if (line.back() == '\n') {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return true;
}

bool next_token(std::string_view& rest, std::string_view& token) {
  size_t i = 0;
  const size_t n = rest.size();
  while (i < n) {
    const size_t w = text::space_length(rest, i);
    if (!w) break;
    i += w;
  }
  if (i == n) {
    rest = {};
    return false;
  }
  size_t j = i;
  while (j < n && !text::space_length(rest, j)) ++j;
  token = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return true;
}

std::optional<float> parse_f32(std::string_view t) {
  if (t.empty()) return std::nullopt;
  if (t[0] == '+') {
    t.remove_prefix(1);
    if (t.empty() || t[0] == '+' || t[0] == '-') return std::nullopt;
  }
  // from_chars also reads "nan(chars)", which is not a decimal number.
  if (t.find('(') != std::string_view::npos) return std::nullopt;
  float v = 0;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, v, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const bool neg = t[0] == '-';
    const float mag = overflowed(t) ? std::numeric_limits<float>::infinity() : 0.0f;
    return neg ? -mag : mag;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

int32_t parse_i32_or_zero(std::string_view t) {
  if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
    if (t.empty() || t[0] == '-') return 0;
  }
  int32_t v = 0;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, v);
  if (ec != std::errc() || ptr != end) return 0;
  return v;
}

}  // namespace mervane::io
