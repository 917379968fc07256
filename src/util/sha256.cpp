/*
 * Hashes the given byte spans in order as one SHA-256 message through an OpenSSL digest context,
 * then spells the digest in lower-case hexadecimal, two digits per byte.
 */
#include "util/sha256.hpp"

#include <openssl/evp.h>

#include <array>

namespace mervane {

std::string sha256_hex(std::initializer_list<std::span<const uint8_t>> parts) {
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (std::span<const uint8_t> p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
  EVP_DigestFinal_ex(ctx, digest.data(), &len);
  EVP_MD_CTX_free(ctx);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // The high nibble comes first, so a digest byte of 0x3c becomes "3" then "c".
    s += kDigits[digest[i] >> 4];
    s += kDigits[digest[i] & 15];
  }
  return s;
}

}  // namespace mervane
