/*
 * Reads and writes the IBL cache file. It holds an 8-byte magic, a little-endian u32 version 1, a
 * u32 length with that many bytes of JSON metadata, then irradiance, specular and BRDF blobs, each
 * a u64 length followed by its bytes. configure_ibl_cache sets the directory and canonical HDR
 * path. Once the HDR size is known, compute_ibl_cache_key hashes the path and sizes into the key
 * that names the file. Reading gives Miss for an absent, other-version or mismatched cache and
 * Invalid for a damaged one.
 */
#include "lighting/ibl/cache_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

#include "util/atomic_file.hpp"
#include "util/sha256.hpp"
#include "util/utf8.hpp"

namespace mervane::ibl {
namespace {

using Json = nlohmann::json;

constexpr char kMagic[8] = {'I', 'B', 'L', 'C', 'A', 'C', 'H', 'E'};
// Member names in the order that from_values and the 12-element array form expect.
constexpr const char* kMembers[12] = {"version",        "hdr_path",        "hdr_width",     "hdr_height",
                                      "quality",        "base_resolution", "irradiance_size", "specular_size",
                                      "specular_mips",  "brdf_size",       "created_unix_secs", "sha256"};

void put_u32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads `bytes` bytes as a little-endian unsigned value.
uint64_t get_le(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
  return v;
}

// A member of the record: exact JSON type, in range.
template <class T>
T member(const Json& j, const char* name) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) throw std::runtime_error(std::string("invalid type for `") + name + "`, expected a string");
    return j.get<std::string>();
  } else {
    // Only non-negative JSON integers pass is_number_unsigned, so -1, 1.5 or "5" are refused; for
    // a u32 member, 4294967296 fails the max check.
    if (!j.is_number_unsigned() || j.get<uint64_t>() > std::numeric_limits<T>::max())
      throw std::runtime_error(std::string("invalid value for `") + name + "`, expected " +
                               (sizeof(T) == 4 ? "u32" : "u64"));
    return static_cast<T>(j.get<uint64_t>());
  }
}

// v[i] must point at the value for kMembers[i]; a failing member throws std::runtime_error, which
// metadata_from_json turns into an error string.
IblCacheMetadata from_values(const Json* v[12]) {
  IblCacheMetadata m;
  m.version = member<uint32_t>(*v[0], kMembers[0]);
  m.hdr_path = member<std::string>(*v[1], kMembers[1]);
  m.hdr_width = member<uint32_t>(*v[2], kMembers[2]);
  m.hdr_height = member<uint32_t>(*v[3], kMembers[3]);
  m.quality = member<std::string>(*v[4], kMembers[4]);
  m.base_resolution = member<uint32_t>(*v[5], kMembers[5]);
  m.irradiance_size = member<uint32_t>(*v[6], kMembers[6]);
  m.specular_size = member<uint32_t>(*v[7], kMembers[7]);
  m.specular_mips = member<uint32_t>(*v[8], kMembers[8]);
  m.brdf_size = member<uint32_t>(*v[9], kMembers[9]);
  m.created_unix_secs = member<uint64_t>(*v[10], kMembers[10]);
  m.sha256 = member<std::string>(*v[11], kMembers[11]);
  return m;
}

// errno can still be 0 after a failed call; EIO is reported then, so no failure reads as error 0.
std::string system_message(int err) { return IoError::from_errno(err ? err : EIO).message; }

// An empty write succeeds without calling fwrite.
bool write_all(std::FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

}  // namespace

Status configure_ibl_cache(IblRenderer& r, const std::string& cache_dir, const std::string& hdr_path) {
  std::string canonical = hdr_path;
  if (hdr_path.find('\0') == std::string::npos) {
    // realpath resolves symbolic links and relative parts; when it fails, for example for a file
    // that does not exist, the path is kept as given.
    if (char* real = ::realpath(hdr_path.c_str(), nullptr)) {
      canonical = real;
      std::free(real);
    }
  }
  struct stat st {};
  // The C call would cut the path at an embedded NUL, so such a path is refused as EINVAL.
  if (cache_dir.find('\0') != std::string::npos) return "Failed to create cache dir: " + system_message(EINVAL);
  // Directories are created only when stat fails; an existing path is accepted as it is.
  if (::stat(cache_dir.c_str(), &st) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(cache_dir, ec);
    if (ec) return "Failed to create cache dir: " + system_message(ec.value());
  }
  // The key, width and height start empty; width and height must be set before a key can be
  // computed.
  r.cache = IblCacheConfig{cache_dir, text::to_valid_utf8(canonical), std::nullopt, 0, 0};
  return {};
}

void compute_ibl_cache_key(IblRenderer& r) {
  // Returns early once a key exists, so the key stays fixed after its first computation.
  if (!r.cache || r.cache->hdr_width == 0 || r.cache->hdr_height == 0 || r.cache->cache_key) return;
  const uint32_t values[7] = {r.cache->hdr_width,    r.cache->hdr_height, r.base_resolution, r.irradiance_size(),
                              r.specular_size(),     r.specular_mips(),   r.brdf_size()};
  std::array<uint8_t, 28> tail{};
  // Each value is a 4-byte little-endian word; hdr_width 2048, for example, becomes bytes 00 08 00
  // 00 at the start of the 28-byte tail hashed after the path's bytes.
  for (int i = 0; i < 7; ++i) put_u32(tail.data() + 4 * i, values[i]);
  r.cache->cache_key = sha256_hex({text_bytes(r.cache->hdr_path), tail});
}

std::optional<std::string> ibl_cache_file_path(IblRenderer& r) {
  compute_ibl_cache_key(r);
  if (!r.cache || !r.cache->cache_key) return std::nullopt;
  // The file name is the hex key plus ".iblcache", inside cache_dir.
  return (std::filesystem::path(r.cache->cache_dir) / (*r.cache->cache_key + ".iblcache")).string();
}

uint64_t cube_payload_bytes(uint32_t size, uint32_t mips) {
  uint64_t total = 0;
  for (uint32_t m = 0; m < mips; ++m) {
    // Clamping the shift to 31 keeps it defined for a u32, and each mip is at least one texel
    // wide. Example: size 128 with 2 mips gives 6*128*128*8 = 786432 plus 6*64*64*8 = 196608, in
    // all 983040 bytes.
    const uint64_t s = std::max<uint64_t>(size >> std::min(m, 31u), 1);
    // Six faces of s by s texels at 8 bytes each.
    total += 6 * s * s * 8;
  }
  return total;
}

Result<std::string, JsonWriteError> metadata_to_json(const IblCacheMetadata& m) {
  // ordered_json keeps insertion order, so the members come out in kMembers order.
  nlohmann::ordered_json j;
  j["version"] = m.version;
  j["hdr_path"] = m.hdr_path;
  j["hdr_width"] = m.hdr_width;
  j["hdr_height"] = m.hdr_height;
  j["quality"] = m.quality;
  j["base_resolution"] = m.base_resolution;
  j["irradiance_size"] = m.irradiance_size;
  j["specular_size"] = m.specular_size;
  j["specular_mips"] = m.specular_mips;
  j["brdf_size"] = m.brdf_size;
  j["created_unix_secs"] = m.created_unix_secs;
  j["sha256"] = m.sha256;
  try {
    // dump throws on a string that is not valid UTF-8; that exception becomes a JsonWriteError.
    return j.dump();
  } catch (const Json::exception& e) {
    return JsonWriteError{e.what()};
  }
}

Result<IblCacheMetadata, std::string> metadata_from_json(std::string_view text) {
  try {
    std::set<std::string> keys;
    bool repeated = false;
    // Top-level keys are recorded as the parser meets them; a parsed json object keeps one value
    // per key, so a repeated key can only be seen here.
    Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
      if (event == Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
        repeated = true;
      return true;
    };
    const Json j = Json::parse(text.begin(), text.end(), note_keys);
    const Json* values[12];
    // Object form: keys beyond the 12 members are ignored, but each of the 12 must be present.
    if (j.is_object()) {
      if (repeated) return std::string("duplicate field in struct IblCacheMetadata");
      for (int i = 0; i < 12; ++i) {
        auto it = j.find(kMembers[i]);
        if (it == j.end()) return std::string("missing field `") + kMembers[i] + "` in struct IblCacheMetadata";
        values[i] = &*it;
      }
    } else if (j.is_array()) {
      if (j.size() != 12)
        return "invalid length " + std::to_string(j.size()) + ", expected struct IblCacheMetadata with 12 elements";
      // Array form: the 12 values by position, in kMembers order.
      for (int i = 0; i < 12; ++i) values[i] = &j[i];
    } else {
      return std::string("invalid type, expected struct IblCacheMetadata");
    }
    return from_values(values);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

Result<uint64_t, std::string> read_blob_length(FileReader& r) {
  uint8_t head[8];
  if (auto st = r.read_exact(head, 8); !st) return "Failed to read blob length: " + st.error().message;
  const uint64_t len = get_le(head, 8);
  // A length beyond the bytes left is refused before any allocation.
  if (len > r.remaining()) return "Failed to read blob: " + unexpected_eof().message;
  return len;
}

Result<std::vector<uint8_t>, std::string> read_blob_bytes(FileReader& r, uint64_t len) {
  std::vector<uint8_t> bytes;
  try {
    // resize can still throw for a length that fits in the file but not in memory; that becomes an
    // error string.
    bytes.resize(len);
  } catch (const std::exception&) {
    return "Failed to read blob: " + std::to_string(len) + " bytes cannot be allocated";
  }
  if (auto st = r.read_exact(bytes.data(), bytes.size()); !st) return "Failed to read blob: " + st.error().message;
  return bytes;
}

Result<std::vector<uint8_t>, std::string> read_blob(FileReader& r) {
  auto len = read_blob_length(r);
  if (!len) return len.error();
  return read_blob_bytes(r, *len);
}

Result<void, std::string> write_blob(std::FILE* f, std::span<const uint8_t> bytes) {
  uint8_t head[8];
  // 8-byte little-endian length, the format read_blob_length reads back.
  for (int i = 0; i < 8; ++i) head[i] = static_cast<uint8_t>(static_cast<uint64_t>(bytes.size()) >> (8 * i));
  if (!write_all(f, head, 8)) return "Failed to write blob length: " + system_message(errno);
  if (!write_all(f, bytes.data(), bytes.size())) return "Failed to write blob: " + system_message(errno);
  return {};
}

CacheExpectation cache_expectation(const IblRenderer& r) {
  return {r.irradiance_size(), r.specular_size(), r.specular_mips(), r.brdf_size(),
          r.cache && r.cache->cache_key ? *r.cache->cache_key : std::string()};
}

CacheRead read_ibl_cache_file(const std::string& path, const CacheExpectation& want) {
  using Kind = CacheRead::Kind;
  struct stat st {};
  // An absent file, or a path holding a NUL, is a Miss rather than Invalid.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return {Kind::Miss, {}, {}};
  auto invalid = [](std::string m) { return CacheRead{Kind::Invalid, std::move(m), {}}; };
  auto opened = FileReader::open(path);
  if (!opened) return invalid("Failed to open IBL cache '" + path + "': " + opened.error().message);
  FileReader& r = *opened;

  char magic[8];
  if (auto s = r.read_exact(magic, 8); !s) return invalid("Failed to read IBL cache magic: " + s.error().message);
  if (std::memcmp(magic, kMagic, 8) != 0) return invalid("Invalid IBL cache magic in '" + path + "'");
  uint8_t word[4];
  if (auto s = r.read_exact(word, 4); !s) return invalid("Failed to read IBL cache version: " + s.error().message);
  // Another format version is a Miss, not Invalid.
  if (get_le(word, 4) != 1) return {Kind::Miss, {}, {}};
  if (auto s = r.read_exact(word, 4); !s)
    return invalid("Failed to read IBL cache metadata length: " + s.error().message);
  const uint64_t n = get_le(word, 4);
  // The metadata length is checked against the bytes left before the string is allocated.
  if (n > r.remaining())
    return invalid("Failed to read IBL cache metadata: " + unexpected_eof().message);
  std::string text(n, '\0');
  if (auto s = r.read_exact(text.data(), n); !s) return invalid("Failed to read IBL cache metadata: " + s.error().message);
  auto meta = metadata_from_json(text);
  if (!meta) return invalid("Failed to parse IBL cache metadata: " + meta.error());

  const IblCacheMetadata& m = *meta;
  // Different sizes or a zero HDR size give a silent Miss; the key mismatch below gives a Miss
  // with a message.
  if (m.hdr_width == 0 || m.hdr_height == 0 || m.irradiance_size != want.irradiance_size ||
      m.specular_size != want.specular_size || m.specular_mips != want.specular_mips || m.brdf_size != want.brdf_size)
    return {Kind::Miss, {}, {}};
  if (m.sha256 != want.key)
    return {Kind::Miss, "IBL cache sha256 mismatch: expected " + want.key + ", got " + m.sha256, {}};

  CachePayloads p;
  p.metadata = std::move(*meta);
  struct Block {
    std::vector<uint8_t>* out;
    uint64_t expected;
    const char* mismatch;
  } blocks[] = {
      {&p.irradiance, cube_payload_bytes(want.irradiance_size, 1), "IBL cache cubemap payload size mismatch"},
      {&p.specular, cube_payload_bytes(want.specular_size, want.specular_mips), "IBL cache cubemap payload size mismatch"},
      {&p.brdf, table_payload_bytes(want.brdf_size), "IBL cache BRDF payload size mismatch"},
  };
  for (Block& b : blocks) {
    // The length is checked against the sizes before anything is allocated.
    auto len = read_blob_length(r);
    if (!len) return invalid(len.error());
    // Example: an irradiance cube of size 32 must be exactly 6*32*32*8 = 49152 bytes.
    if (*len != b.expected) return invalid(b.mismatch);
    auto bytes = read_blob_bytes(r, *len);
    if (!bytes) return invalid(bytes.error());
    *b.out = std::move(*bytes);
  }
  // Hit only after all three blobs are read; bytes after the BRDF blob are not read.
  return {Kind::Hit, {}, std::move(p)};
}

Result<void, std::string> write_ibl_cache_file(const std::string& path, const IblCacheMetadata& metadata,
                                               std::span<const uint8_t> irradiance, std::span<const uint8_t> specular,
                                               std::span<const uint8_t> brdf) {
  auto json = metadata_to_json(metadata);
  if (!json) return "Failed to serialise metadata: " + json.error().message;
  // Nothing replaces the target until commit, so an early return leaves any existing file as it
  // was.
  auto file = AtomicFile::create(path);
  if (!file) return "Failed to create IBL cache '" + path + "': " + file.error().message;
  std::FILE* f = file->stream();
  uint8_t word[4];
  // The write order mirrors read_ibl_cache_file: magic, version 1, metadata length, metadata, then
  // the irradiance, specular and BRDF blobs.
  if (!write_all(f, kMagic, 8)) return "Failed to write IBL cache magic: " + system_message(errno);
  put_u32(word, 1);
  if (!write_all(f, word, 4)) return "Failed to write IBL cache version: " + system_message(errno);
  put_u32(word, static_cast<uint32_t>(json->size()));
  if (!write_all(f, word, 4)) return "Failed to write metadata length: " + system_message(errno);
  if (!write_all(f, json->data(), json->size())) return "Failed to write metadata: " + system_message(errno);
  for (auto payload : {irradiance, specular, brdf})
    if (auto st = write_blob(f, payload); !st) return st.error();
  if (auto done = file->commit(); !done) return "Failed to flush cache: " + done.error().message;
  return {};
}

}  // namespace mervane::ibl
