#include "io/text_lines.hpp"

#include <charconv>
#include <cstring>
#include <limits>

namespace mervane::io {
namespace {

constexpr size_t kReadBlock = 8192;

// Length of a valid UTF-8 sequence at s[i], 0 when invalid (overlong forms,
// surrogates and values beyond U+10FFFF included).
size_t utf8_sequence(const unsigned char* s, size_t i, size_t n) {
  const unsigned char c = s[i];
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const unsigned char c1 = s[i + 1];
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const unsigned char c1 = s[i + 1];
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

bool valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8_sequence(s, i, n);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Length of the White_Space character at s[i], 0 when there is none.
inline size_t space_at(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0x80) return 0;
  auto at = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c1 = at(1);
  if (c == 0xC2) return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  const unsigned c2 = at(2);
  if (c == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2 && c1 == 0x80)                               // U+2000..200A, 2028, 2029, 202F
    return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3 : 0;
  if (c == 0xE2 && c1 == 0x81) return c2 == 0x9F ? 3 : 0;  // U+205F
  if (c == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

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
  for (;;) {
    const char* start = buf_.data() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    size_t len;
    size_t consumed;
    if (lf) {
      len = static_cast<const char*>(lf) - start;
      consumed = len + 1;
    } else if (eof_) {
      if (begin_ == end_) return false;
      len = consumed = end_ - begin_;
    } else {
      // Keep the partial line and read more behind it.
      if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (buf_.size() - end_ < kReadBlock) buf_.resize(std::max(buf_.size() * 2, end_ + kReadBlock));
      auto got = file_.read(buf_.data() + end_, buf_.size() - end_);
      if (!got) return got.error();
      if (*got == 0) eof_ = true;
      end_ += *got;
      continue;
    }
    line = std::string_view(start, len);
    if (!line.empty() && line.back() == '\r' && lf) line.remove_suffix(1);
    begin_ += consumed;
    if (!valid_utf8(line)) return IoError{IoError::Kind::InvalidData, "stream did not contain valid UTF-8"};
    return true;
  }
}

bool next_token(std::string_view& rest, std::string_view& token) {
  size_t i = 0;
  const size_t n = rest.size();
  while (i < n) {
    const size_t w = space_at(rest, i);
    if (!w) break;
    i += w;
  }
  if (i == n) {
    rest = {};
    return false;
  }
  size_t j = i;
  while (j < n && !space_at(rest, j)) ++j;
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
