/*
 * Decodes UTF-8 one sequence at a time through decode_at, and every other function walks the text
 * with it. A lead byte that is malformed, or a sequence that is truncated, overlong, a surrogate
 * or out of range, yields U+FFFD of length 1. Validity and repair tell a real encoded U+FFFD,
 * which has length 3, from a failure, which has length 1 on a byte of 0x80 or above. Trimming from
 * the right steps back over continuation bytes to find where the last code point starts.
 */
#include "util/unicode_text.hpp"

namespace mervane::text {

uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  len = 1;
  if (c < 0x80) return c;
  // The lead byte gives the length: C2..DF gives two, E0..EF three, F0..F7 four. Stray
  // continuation bytes, C0, C1 and F8 and above give 0 and fail.
  const size_t n = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  // The size test catches a sequence cut off by the end of the text.
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  // Keeps the lead's payload bits: for n = 3 the mask is 0x7F >> 3 = 0x0F.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Overlong forms fall below the smallest value their length may carry. For example, E0 80 80
  // decodes to 0, which is below 0x800, so it is rejected.
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = n;
  return cp;
}

namespace {

// Start of the code point that ends at s[end - 1].
size_t previous_start(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
  size_t len = 0;
  decode_at(s, start, len);
  // When the sequence found does not end exactly at end, the last byte stands alone as one
  // malformed character, as decode_at would report it.
  return start + len == end ? start : end - 1;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    const uint32_t cp = decode_at(s, i, len);
    // A high byte yielding U+FFFD with length 1 is a failure, while an encoded U+FFFD has length 3
    // and passes.
    if (cp == 0xFFFD && len == 1 && static_cast<uint8_t>(s[i]) >= 0x80) return false;
    i += len;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    const uint32_t cp = decode_at(s, i, len);
    if (cp == 0xFFFD && len == 1 && static_cast<uint8_t>(s[i]) >= 0x80) out += "\xEF\xBF\xBD";
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    size_t len = 0;
    if (!is_unicode_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    const size_t start = previous_start(s, end);
    size_t len = 0;
    if (!is_unicode_space(decode_at(s, start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  // npos in token means no token is open; a token still open after the loop runs to the end of s.
  size_t i = 0, token = std::string_view::npos;
  while (i < s.size()) {
    size_t len = 0;
    const bool space = is_unicode_space(decode_at(s, i, len));
    if (space && token != std::string_view::npos) {
      out.push_back(s.substr(token, i - token));
      token = std::string_view::npos;
    } else if (!space && token == std::string_view::npos) {
      token = i;
    }
    i += len;
  }
  if (token != std::string_view::npos) out.push_back(s.substr(token));
  return out;
}

}  // namespace mervane::text
