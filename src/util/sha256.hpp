#pragma once
// SHA-256 (OpenSSL EVP) as 64 lower-case hexadecimal digits.
//
//   std::string key = sha256_hex({as_bytes(path), tail});   // the parts hashed in order
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace mervane {

std::string sha256_hex(std::initializer_list<std::span<const uint8_t>> parts);

inline std::span<const uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace mervane
