/*
 * Turns a raw line into a CommandLine and supplies the keyword and token tests that the grammars
 * share. Keyword tests work on the trimmed, lower-cased text, while typed_word returns a token as
 * typed, for paths. parse_f32 relies on std::from_chars and calls below_one only to tell underflow
 * from overflow when from_chars reports a value out of range.
 */
#include "viewer/grammar/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/utf8.hpp"

namespace mervane::viewer::grammar {

std::string CommandLine::typed_word(size_t i) const {
  // Index i must be below words.size(). If lower-casing changed the token count, typed tokens no
  // longer line up with words, so the lower-case token is returned instead.
  return std::string(typed.size() == words.size() ? typed[i] : words[i]);
}

CommandLine make_command_line(std::string_view line) {
  CommandLine l;
  l.lower = text::to_lower(line);
  l.words = text::split_whitespace(l.lower);
  // typed views `line`, so the caller's line must outlive the result.
  l.typed = text::split_whitespace(line);
  return l;
}

namespace {

// Whether a well-formed decimal number ("-1.5e-3") has magnitude below one,
// judged from its digits and exponent (so it holds beyond double range).
bool below_one(std::string_view number) {
  int64_t first = -1, point = -1, position = 0;
  size_t i = number[0] == '-' ? 1 : 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      point = position;
    } else {
      if (first < 0 && number[i] != '0') first = position;
      ++position;
    }
  }
  // Every digit is zero, so the value is zero.
  if (first < 0) return true;
  if (point < 0) point = position;
  int64_t exponent = 0;
  if (i < number.size()) {
    bool negative = number[++i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    // The exponent is clamped at 2^40 so that a very long exponent cannot overflow int64.
    for (; i < number.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  // The power of ten of the leading significant digit is point - first - 1 + exponent. For
  // "-1.5e-3": first 0, point 1, exponent -3, giving -3, which is below one. For "12.5" it gives
  // 1.
  return point - first - 1 + exponent < 0;
}

}  // namespace

bool colon_form(std::string_view line, std::string_view keyword) {
  // Any text may follow K, including a longer word: ":gi-seed" matches "gi", so callers must test
  // longer keywords first.
  return line.size() > keyword.size() && line[0] == ':' && line.substr(1, keyword.size()) == keyword;
}

bool colon_form_spaced(std::string_view line, std::string_view keyword) {
  if (!colon_form(line, keyword)) return false;
  size_t end = keyword.size() + 1;
  return end == line.size() || text::space_length(line, end) > 0;
}

bool plain_form(std::string_view line, std::string_view keyword) {
  return line.size() > keyword.size() && line.starts_with(keyword) && line[keyword.size()] == ' ';
}

std::optional<float> parse_f32(std::string_view token) {
  const char* begin = token.data();
  const char* end = begin + token.size();
  // from_chars reads a '-' itself; a '+' is dropped only when no sign follows.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && (*begin == '+' || *begin == '-')) return std::nullopt;
  }
  if (begin == end) return std::nullopt;
  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  // from_chars reports out of range for both overflow and underflow. below_one picks out
  // underflow, so "-1e-50" gives -0.0f, while "1e50" is rejected on the next line.
  if (ec == std::errc::result_out_of_range && below_one(std::string_view(begin, end - begin)))
    return std::copysign(0.0f, *begin == '-' ? -1.0f : 1.0f);
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<uint32_t> parse_u32(std::string_view token) {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty() || token[0] < '0' || token[0] > '9') return std::nullopt;
  uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

std::optional<bool> parse_switch(std::string_view token) {
  if (token == "1" || token == "on" || token == "true") return true;
  if (token == "0" || token == "off" || token == "false") return false;
  return std::nullopt;
}

bool loose_switch(std::string_view token) { return token == "1" || token == "on" || token == "true"; }

}  // namespace mervane::viewer::grammar
