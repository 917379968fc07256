#pragma once
// UTF-8 text from outside (environment variables, file contents): validity,
// decoding, Unicode white space (the White_Space property), trimming and
// splitting at white space.
//
//   if (!text::valid_utf8(line)) ...            // overlong forms, surrogates, > U+10FFFF refused
//   std::string_view t = text::trim(line);      // Unicode white space off both ends
//   auto v = env_utf8("MERVANE_MATERIAL_DIR");  // absent when unset or not UTF-8
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane {

// Decodes `s` into code points; false when the bytes are not valid UTF-8.
bool decode_utf8(std::string_view s, std::u32string& out);

// The environment variable's value when it is set and valid UTF-8.
std::optional<std::string> env_utf8(const char* name);

namespace text {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool valid_utf8(std::string_view s);

// The code point at s[i] (i < s.size()); `len` receives its length.
// Malformed bytes decode as U+FFFD of length 1.
uint32_t decode_at(std::string_view s, size_t i, size_t& len);

// `s` with every byte that is not part of a well-formed sequence replaced
// by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Length of the White_Space character at s[i], 0 when there is none (bytes
// that do not form a UTF-8 sequence are not white space).
inline size_t space_length(std::string_view s, size_t i) {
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

// `s` (valid UTF-8) in lower case by the Unicode rules, each code point
// mapped on its own (U+0130 becomes "i" + U+0307).
std::string to_lower(std::string_view s);

// `s` without Unicode white space at both ends.
std::string_view trim(std::string_view s);

// `s` with A-Z and the Kelvin sign (U+212A) lowered, everything else kept.
// No other character's full Unicode lower-case mapping contains ASCII, so the
// result equals an ASCII word exactly when the full lower-casing of `s` does:
// enough for lookups in tables of ASCII names.
std::string lower_for_ascii_lookup(std::string_view s);

// The pieces of `s` between runs of Unicode white space (none for an empty
// or all-space text).
std::vector<std::string_view> split_whitespace(std::string_view s);

}  // namespace text
}  // namespace mervane
