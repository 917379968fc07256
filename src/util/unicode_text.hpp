#pragma once
// UTF-8 text helpers for readers of text headers: validity, Unicode white
// space (the White_Space property), trimming and splitting at white space.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::text {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool valid_utf8(std::string_view s);

// `s` with every byte that is not part of a well-formed sequence replaced
// by U+FFFD.
std::string to_valid_utf8(std::string_view s);

bool is_unicode_space(uint32_t code_point);

// Decodes the sequence at s[i] (i < s.size()); `len` receives its length.
// Malformed bytes decode as U+FFFD of length 1.
uint32_t decode_at(std::string_view s, size_t i, size_t& len);

// `s` without Unicode white space at both ends. Bytes that do not form a
// UTF-8 sequence count as non-space characters.
std::string_view trim(std::string_view s);

// The pieces of `s` between runs of Unicode white space (none for an empty
// or all-space text).
std::vector<std::string_view> split_whitespace(std::string_view s);

}  // namespace mervane::text
