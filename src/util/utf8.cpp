/*
 * Checks, decodes, repairs and lower-cases UTF-8 from outside the program. sequence_length alone
 * decides whether the bytes at a position are well formed: it tests the lead range, and tests the
 * second byte where overlong, surrogate and beyond-U+10FFFF forms show. decode_sequence builds the
 * code point on top of it, and validity, decoding, repair and lower-casing all go through these
 * two. White space is matched byte-wise by space_length, which trimming and splitting use without
 * decoding.
 */
#include "util/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <cstring>

namespace mervane {
namespace {

// Length of the well-formed sequence at s[i] (a byte >= 0x80), 0 when there
// is none.
size_t sequence_length(const unsigned char* s, size_t i, size_t n) {
  const unsigned char c = s[i];
  auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
  // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // Every continuation byte is checked against the end of the text and the 10xxxxxx pattern
    // before any is read as data.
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
  // Bytes 80..C1 and F5..FF start no sequence.
  return 0;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The code point at s[i] and its length; 0 for a byte that starts no
// well-formed sequence.
size_t decode_sequence(std::string_view s, size_t i, char32_t& cp) {
  const unsigned char* b = bytes(s);
  if (b[i] < 0x80) {
    cp = b[i];
    return 1;
  }
  const size_t len = sequence_length(b, i, s.size());
  if (len == 0) return 0;
  // For lengths 2, 3 and 4 the mask keeps 5, 4 and 3 payload bits of the lead.
  cp = b[i] & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b[i + k] & 0x3F);
  return len;
}

}  // namespace

// Stops at the first malformed byte and returns false. Code points decoded before it stay in out,
// which is appended to and never cleared.
bool decode_utf8(std::string_view s, std::u32string& out) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t len = decode_sequence(s, i, cp);
    if (len == 0) return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

std::optional<std::string> env_utf8(const char* name) {
  const char* raw = std::getenv(name);
  // A value that is set but not valid UTF-8 is treated like an unset one.
  if (!raw || !text::valid_utf8(raw)) return std::nullopt;
  return std::string(raw);
}

namespace text {

uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  char32_t cp = 0;
  len = decode_sequence(s, i, cp);
  // A failed sequence reports length 1, so callers resume at the next byte.
  if (len == 0) {
    len = 1;
    return 0xFFFD;
  }
  return cp;
}


bool valid_utf8(std::string_view text) {
  const unsigned char* s = bytes(text);
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      // The word is zero under the mask only when all eight bytes are ASCII. Byte order does not
      // matter because every byte's top bit is tested, and memcpy avoids an unaligned load.
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    // Reached after a word containing a high byte, or with fewer than eight bytes left. One byte
    // or sequence is consumed before the next word test.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = sequence_length(s, i, n);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t len = decode_sequence(s, i, cp);
    if (len == 0) {
      // Each bad byte becomes its own U+FFFD, so three stray bytes yield three replacement
      // characters.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

namespace {
struct LowerEntry {
  uint32_t code_point;
  const char* lower;
  uint8_t length;
};
// lower_bound below needs these entries sorted by code_point.
constexpr LowerEntry kLowerTable[] = {
#include "unicode_lower.inc"
};
}  // namespace

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // ASCII is lowered directly, by adding 32 to A..Z, without a table lookup.
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
      ++i;
      continue;
    }
    size_t len = 1;
    // Malformed bytes decode as U+FFFD of length 1 and are copied unchanged unless the table maps
    // U+FFFD.
    const uint32_t cp = decode_at(s, i, len);
    const auto* end = std::end(kLowerTable);
    const auto* hit = std::lower_bound(std::begin(kLowerTable), end, cp,
                                       [](const LowerEntry& e, uint32_t v) { return e.code_point < v; });
    // A hit appends the mapped bytes, whose length may differ from the source sequence.
    if (hit != end && hit->code_point == cp) out.append(hit->lower, hit->length);
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    const size_t w = space_length(s, begin);
    if (!w) break;
    begin += w;
  }
  // White space characters are at most three bytes long; a character
  // ending at `end` is found from its lead byte.
  while (end > begin) {
    size_t w = 0;
    // Tries a lead byte one, two, then three bytes back, and accepts it only when its white-space
    // length reaches exactly to end. The bound back <= end - begin keeps the search out of the
    // part already trimmed at the front.
    for (size_t back = 1; back <= 3 && back <= end - begin && !w; ++back)
      if (space_length(s, end - back) == back) w = back;
    if (!w) break;
    end -= w;
  }
  return s.substr(begin, end - begin);
}

std::string lower_for_ascii_lookup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Bytes of 0x80 and above never match A..Z here and are copied as they are.
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (s.substr(i, 3) == "\xE2\x84\xAA") {  // KELVIN SIGN
      out += 'k';
      // Together with the loop's ++i, this skips all three bytes of the sign.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, token = std::string_view::npos;
  while (i < s.size()) {
    const size_t w = space_length(s, i);
    if (w && token != std::string_view::npos) {
      out.push_back(s.substr(token, i - token));
      token = std::string_view::npos;
    } else if (!w && token == std::string_view::npos) {
      token = i;
    }
    // Advances past a whole white-space character, otherwise one byte. Continuation bytes never
    // count as white space, so a multi-byte character joins its token byte by byte.
    i += w ? w : 1;
  }
  if (token != std::string_view::npos) out.push_back(s.substr(token));
  return out;
}

}  // namespace text
}  // namespace mervane
