// The cache key, the metadata reader and writer and the file layout, without
// a GPU.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../gi_verification/scratch_dir.hpp"
#include "lighting/ibl/cache_file.hpp"

using namespace mervane;
using namespace mervane::ibl;

namespace {

// A renderer record without GPU objects: enough for the key and the sizes.
IblRenderer cpu_renderer(IblQuality q) {
  // The cache config gives the directory "cache", the HDR path, no key yet, and a 2048×1024
  // environment.
  IblRenderer r;
  r.quality = q;
  r.uniforms.max_mip_levels = quality_sizes(q).mips;
  r.base_resolution = quality_sizes(q).specular;
  r.cache = IblCacheConfig{"cache", "/data/sky.hdr", std::nullopt, 2048, 1024};
  return r;
}

std::string key_of(IblRenderer& r) {
  // The key is cleared first so compute_ibl_cache_key must produce a fresh one; if none is
  // produced the result is "".
  r.cache->cache_key.reset();
  compute_ibl_cache_key(r);
  return r.cache->cache_key.value_or("");
}

IblCacheMetadata sample_metadata() {
  IblCacheMetadata m;
  m.hdr_path = "/data/sky \"1\".hdr";
  m.hdr_width = 2048;
  m.hdr_height = 1024;
  m.quality = "High";
  m.base_resolution = 512;
  m.irradiance_size = 256;
  m.specular_size = 512;
  m.specular_mips = 7;
  m.brdf_size = 512;
  m.created_unix_secs = 1700000000;
  m.sha256 = std::string(64, 'a');
  return m;
}

std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(IblCacheKey, IsSixtyFourHexDigitsAndFollowsEveryInput) {
  IblRenderer base = cpu_renderer(IblQuality::High);
  const std::string key = key_of(base);
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Computing the key twice from the same inputs gives the same text.
  EXPECT_EQ(key, key_of(base));
  // SHA-256 of the path text and seven little-endian u32 values, computed independently.
  EXPECT_EQ(key, "d3ab21420fedd54ae460c0b4620d113e91743bf6fc7525991fa1a241d95ee9de");
  IblRenderer unnamed = cpu_renderer(IblQuality::Low);
  // An empty path still yields a key, as long as the sizes are set.
  unnamed.cache->hdr_path.clear();
  unnamed.cache->hdr_width = 16;
  unnamed.cache->hdr_height = 8;
  EXPECT_EQ(key_of(unnamed), "ed5e24e6a4a6c0fe2e93321be109a39ad8fa4db10df34bc0faba90809acdf60b");

  struct Case {
    const char* name;
    void (*change)(IblRenderer&);
  } cases[] = {
      {"base resolution", [](IblRenderer& r) { r.base_resolution = 300; }},
      {"quality", [](IblRenderer& r) { r.quality = IblQuality::Ultra; r.uniforms.max_mip_levels = 8; }},
      {"width", [](IblRenderer& r) { r.cache->hdr_width = 2047; }},
      {"height", [](IblRenderer& r) { r.cache->hdr_height = 1023; }},
      {"path", [](IblRenderer& r) { r.cache->hdr_path = "/data/sky2.hdr"; }},
      {"irradiance override", [](IblRenderer& r) { r.irradiance_size_override = 32; }},
      {"mip limit", [](IblRenderer& r) { r.uniforms.max_mip_levels = 3; }},
      {"brdf override", [](IblRenderer& r) { r.brdf_size_override = 64; }},
  };
  for (const Case& c : cases) {
    IblRenderer r = cpu_renderer(IblQuality::High);
    c.change(r);
    EXPECT_NE(key_of(r), key) << c.name;
  }
}

TEST(IblCacheKey, NeedsARecordedEnvironmentSize) {
  IblRenderer r = cpu_renderer(IblQuality::Low);
  r.cache->hdr_width = 0;
  // With an environment width of 0, no path is produced.
  EXPECT_FALSE(ibl_cache_file_path(r));
  r.cache->hdr_width = 16;
  auto path = ibl_cache_file_path(r);
  ASSERT_TRUE(path);
  // The path call also stores the key in the config, which is why cache_key can be read here.
  EXPECT_EQ(*path, "cache/" + *r.cache->cache_key + ".iblcache");
}

TEST(IblCacheMetadata, WritesCompactJsonInMemberOrderAndReadsItBack) {
  auto json = metadata_to_json(sample_metadata());
  ASSERT_TRUE(json);
  // version comes first, the quotes inside hdr_path are escaped, and no spaces follow the
  // separators.
  EXPECT_EQ(json->rfind("{\"version\":1,\"hdr_path\":\"/data/sky \\\"1\\\".hdr\",\"hdr_width\":2048,", 0), 0u) << *json;
  EXPECT_EQ(json->find(' ', json->find("hdr_width")), std::string::npos);
  auto back = metadata_from_json(*json);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->hdr_path, sample_metadata().hdr_path);
  EXPECT_EQ(back->specular_mips, 7u);
  EXPECT_EQ(back->created_unix_secs, 1700000000u);
}

TEST(IblCacheMetadata, ReaderIsStrictAboutMembersTypesAndRanges) {
  const std::string good = metadata_to_json(sample_metadata()).value();
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {good, true},
      {replaced("{", "{\"extra\":[1,{\"a\":2}],"), true},
      {good + " \n\t\r", true},
      {"[1,\"p\",2,3,\"Low\",4,5,6,7,512,0,\"k\"]", true},
      {good + "x", false},
      {replaced("\"quality\":\"High\"", "\"quality\":\"High\",\"quality\":\"Low\""), false},
      {replaced(",\"created_unix_secs\":1700000000", ""), false},
      {replaced("\"brdf_size\":512", "\"brdf_size\":512.0"), false},
      {replaced("\"brdf_size\":512", "\"brdf_size\":\"512\""), false},
      {replaced("\"hdr_width\":2048", "\"hdr_width\":4294967296"), false},
      {replaced("\"hdr_width\":2048", "\"hdr_width\":-1"), false},
      {"[1,\"p\",2,3,\"Low\",4,5,6,7,512,0]", false},
      {"\"text\"", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bool(metadata_from_json(c.text)), c.ok) << c.text;
}

TEST(IblCacheFile, LayoutMatchesTheFormatAndReadsBack) {
  const mervane::test::ScratchDir scratch("ibl-cache-file");
  const std::filesystem::path& dir = scratch.path();
  const std::string path = (dir / "k.iblcache").string();
  IblCacheMetadata m = sample_metadata();
  m.irradiance_size = 2;
  m.specular_size = 4;
  m.specular_mips = 3;
  m.brdf_size = 2;
  const std::vector<uint8_t> irr(cube_payload_bytes(2, 1), 1), spec(cube_payload_bytes(4, 3), 2),
      brdf(table_payload_bytes(2), 3);
  // There are 6 faces × (4×4 + 2×2 + 1×1) texels × 8 bytes for three mips starting at size 4.
  ASSERT_EQ(spec.size(), 6u * (16 + 4 + 1) * 8);
  ASSERT_TRUE(write_ibl_cache_file(path, m, irr, spec, brdf));

  const std::string json = metadata_to_json(m).value();
  const std::string file = bytes_of(path);
  // A 16-byte header (8 magic bytes, a 4-byte version, a 4-byte JSON length), then the JSON, then
  // three payloads each preceded by an 8-byte length, which accounts for the 24.
  ASSERT_EQ(file.size(), 16 + json.size() + 24 + irr.size() + spec.size() + brdf.size());
  EXPECT_EQ(file.substr(0, 8), "IBLCACHE");
  EXPECT_EQ(file.substr(8, 4), std::string("\x01\x00\x00\x00", 4));
  const uint32_t n = static_cast<uint32_t>(json.size());
  // The length is compared with n's in-memory bytes.
  EXPECT_EQ(file.substr(12, 4), std::string(reinterpret_cast<const char*>(&n), 4));
  EXPECT_EQ(file.substr(16, json.size()), json);
  uint64_t l1 = 0;
  std::memcpy(&l1, file.data() + 16 + json.size(), 8);
  EXPECT_EQ(l1, irr.size());

  // The expectation holds the irradiance size, specular size, mip count, BRDF size and sha256.
  const CacheExpectation want{2, 4, 3, 2, m.sha256};
  CacheRead read = read_ibl_cache_file(path, want);
  ASSERT_EQ(read.kind, CacheRead::Kind::Hit) << read.message;
  EXPECT_EQ(read.payloads->specular, spec);
  EXPECT_EQ(read.payloads->brdf, brdf);

  // Other sizes or another key are misses; only the key mismatch is worth a warning.
  CacheRead other_size = read_ibl_cache_file(path, {2, 4, 2, 2, m.sha256});
  // A mip count of 2 instead of 3 is a silent miss with no message.
  EXPECT_EQ(other_size.kind, CacheRead::Kind::Miss);
  EXPECT_TRUE(other_size.message.empty());
  CacheRead other_key = read_ibl_cache_file(path, {2, 4, 3, 2, std::string(64, 'b')});
  EXPECT_EQ(other_key.kind, CacheRead::Kind::Miss);
  EXPECT_EQ(other_key.message.rfind("IBL cache sha256 mismatch: expected bbbb", 0), 0u);
  EXPECT_EQ(read_ibl_cache_file((dir / "none").string(), want).kind, CacheRead::Kind::Miss);

  // A specular block one byte short of the sizes, and a cut file.
  std::string bad = file;
  // The specular length sits after the header, the JSON, the irradiance length and the irradiance
  // bytes.
  const size_t spec_len_at = 16 + json.size() + 8 + irr.size();
  uint64_t short_len = spec.size() - 1;
  std::memcpy(bad.data() + spec_len_at, &short_len, 8);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
  CacheRead mismatch = read_ibl_cache_file(path, want);
  EXPECT_EQ(mismatch.kind, CacheRead::Kind::Invalid);
  EXPECT_EQ(mismatch.message, "IBL cache cubemap payload size mismatch");
  // The cut keeps the specular length and 12 payload bytes, so reading the blob runs out.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file.substr(0, spec_len_at + 20);
  CacheRead cut = read_ibl_cache_file(path, want);
  EXPECT_EQ(cut.kind, CacheRead::Kind::Invalid);
  EXPECT_EQ(cut.message, "Failed to read blob: unexpected end of file");
  // Only the eighth magic byte differs, and the whole file is refused with the path named.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "IBLCACHX" << file.substr(8);
  EXPECT_EQ(read_ibl_cache_file(path, want).message, "Invalid IBL cache magic in '" + path + "'");
}

}  // namespace
