#include "util/utf8.hpp"

#include <cstdlib>

namespace mervane {

bool decode_utf8(std::string_view s, std::u32string& out) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (b < 0x80) { cp = b; len = 1; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

bool is_valid_utf8(std::string_view s) {
  std::u32string scratch;
  return decode_utf8(s, scratch);
}

std::optional<std::string> env_utf8(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw || !is_valid_utf8(raw)) return std::nullopt;
  return std::string(raw);
}

}  // namespace mervane
