#pragma once
// The on-disk precompute cache: its configuration in an IblRenderer, the
// SHA-256 key that names a file, and the file itself:
//
//   "IBLCACHE" | u32 version 1 | u32 N | N bytes of JSON metadata |
//   u64 L1 | irradiance cube | u64 L2 | specular cube | u64 L3 | BRDF table
//
// all little-endian; payloads are the textures' Rgba16Float texels, faces in
// layer order, mips in order, rows without padding. The key, the metadata
// and the checks use the sizes the renderer really produces (its overrides
// included), so a degraded build is stored and found under its own key.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lighting/ibl/renderer.hpp"
#include "util/file_reader.hpp"

namespace mervane::ibl {

struct IblCacheMetadata {
  uint32_t version = 1;
  std::string hdr_path;
  uint32_t hdr_width = 0;
  uint32_t hdr_height = 0;
  std::string quality;  // "Low" … "Ultra"
  uint32_t base_resolution = 0;
  uint32_t irradiance_size = 0;
  uint32_t specular_size = 0;
  uint32_t specular_mips = 0;
  uint32_t brdf_size = 0;
  uint64_t created_unix_secs = 0;
  std::string sha256;
};

// Replaces the cache configuration (key absent, recorded size 0 x 0); creates
// `cache_dir` with its parents when it cannot be examined. Error: "Failed to
// create cache dir: <system message>", nothing changed.
Status configure_ibl_cache(IblRenderer& r, const std::string& cache_dir, const std::string& hdr_path);

// Fills cache->cache_key unless it is present or no environment size is
// recorded.
void compute_ibl_cache_key(IblRenderer& r);

// "<cache_dir>/<key>.iblcache", computing the key when needed; absent
// without a configuration or a key.
std::optional<std::string> ibl_cache_file_path(IblRenderer& r);

// Payload byte counts: a cube of face `size` with `mips` levels, and a square table.
uint64_t cube_payload_bytes(uint32_t size, uint32_t mips);
inline uint64_t table_payload_bytes(uint32_t size) { return static_cast<uint64_t>(size) * size * 8; }

// Compact JSON in member order, or the JSON writer's message.
struct JsonWriteError {
  std::string message;
};
Result<std::string, JsonWriteError> metadata_to_json(const IblCacheMetadata& m);
// The strict reader: all twelve members once each (unknown ones skipped),
// or the array of the twelve values; only white space after the value.
Result<IblCacheMetadata, std::string> metadata_from_json(std::string_view text);

// One length-prefixed block. The declared length is checked against the
// rest of the file before any memory is taken; read_blob is the length and
// then the bytes.
Result<std::vector<uint8_t>, std::string> read_blob(FileReader& r);
Result<uint64_t, std::string> read_blob_length(FileReader& r);
Result<std::vector<uint8_t>, std::string> read_blob_bytes(FileReader& r, uint64_t len);
Result<void, std::string> write_blob(std::FILE* f, std::span<const uint8_t> bytes);

// What a load expects to find: the renderer's sizes and key.
struct CacheExpectation {
  uint32_t irradiance_size;
  uint32_t specular_size;
  uint32_t specular_mips;
  uint32_t brdf_size;
  std::string key;
};
CacheExpectation cache_expectation(const IblRenderer& r);

struct CachePayloads {
  IblCacheMetadata metadata;
  std::vector<uint8_t> irradiance;
  std::vector<uint8_t> specular;
  std::vector<uint8_t> brdf;
  uint64_t total_bytes() const { return irradiance.size() + specular.size() + brdf.size(); }
};

// Reading one cache file (no GPU work). Hit: the payloads, their lengths
// matching the expected sizes. Miss: a file that does not exist or was made
// for other settings (`message` says why when it deserves a warning).
// Invalid: a file that cannot be read or is not a valid cache file; the
// message says what is wrong.
struct CacheRead {
  enum class Kind { Hit, Miss, Invalid } kind = Kind::Miss;
  std::string message;
  std::optional<CachePayloads> payloads;
};
CacheRead read_ibl_cache_file(const std::string& path, const CacheExpectation& expected);

// Writes the file atomically (a temporary file renamed over the target).
Result<void, std::string> write_ibl_cache_file(const std::string& path, const IblCacheMetadata& metadata,
                                               std::span<const uint8_t> irradiance, std::span<const uint8_t> specular,
                                               std::span<const uint8_t> brdf);

}  // namespace mervane::ibl
