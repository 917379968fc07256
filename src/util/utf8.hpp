#pragma once
// UTF-8 checks for texts that come from outside (environment variables,
// file contents).
#include <optional>
#include <string>
#include <string_view>

namespace mervane {

// Decodes `s` into code points; false when the bytes are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
bool decode_utf8(std::string_view s, std::u32string& out);

bool is_valid_utf8(std::string_view s);

// The environment variable's value when it is set and valid UTF-8.
std::optional<std::string> env_utf8(const char* name);

}  // namespace mervane
