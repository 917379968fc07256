/*
 * Checks the DEM pipeline piece by piece: mapping a TIFF sample format and bit width to a sample
 * type, converting raw samples to float, and measuring and cleaning the height range and its log
 * line. It also sizes the grid against a buffer limit and builds its mesh, then exercises
 * read_dem_tiff over every sample type, strips, tiles, BigTIFF and compression. Further reader
 * cases cover refusals with their reason, headers claiming huge sizes, georeferenced pixel sizes
 * and randomly damaged files. Files go under dem_path and are removed after use; the random tests
 * use fixed seeds so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <random>

#include "../gi_verification/scratch_dir.hpp"
#include "dem_files.hpp"
#include "viewer/terrain/dem/grid.hpp"
#include "viewer/terrain/dem/heights.hpp"
#include "viewer/terrain/dem/tiff_reader.hpp"

namespace mervane::viewer::terrain_scene {
namespace {

// The largest finite float: the range's starting minimum, and the value samples take when nothing
// is counted.
constexpr float kFltMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DemHeights, SampleTypesOfTheTenFormats) {
  struct Case {
    uint16_t format, bits;
    std::optional<SampleType> type;
  };
  // Formats 1, 2 and 3 are TIFF's unsigned, signed and IEEE floating-point codes. Only 8, 16, 32
  // and 64 bits map to an integer type and only 32 or 64 to a float, so 16-bit floats, 12-bit,
  // 1-bit and format 4 give none.
  const Case cases[] = {
      {1, 8, SampleType::U8},   {1, 16, SampleType::U16}, {1, 32, SampleType::U32}, {1, 64, SampleType::U64},
      {2, 8, SampleType::I8},   {2, 16, SampleType::I16}, {2, 32, SampleType::I32}, {2, 64, SampleType::I64},
      {3, 32, SampleType::F32}, {3, 64, SampleType::F64}, {3, 16, std::nullopt},    {1, 12, std::nullopt},
      {4, 8, std::nullopt},     {1, 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sample_type(c.format, c.bits), c.type) << c.format << "/" << c.bits;
}

// Reinterprets the typed values as raw bytes in host order; the output's size tells
// convert_samples how many samples to read.
template <typename T>
std::vector<float> converted(std::vector<T> v, SampleType type) {
  std::vector<float> out(v.size());
  convert_samples(reinterpret_cast<const uint8_t*>(v.data()), type, out);
  return out;
}

TEST(DemHeights, ConversionIsPlainAndNearest) {
  EXPECT_EQ(converted<uint8_t>({0, 255}, SampleType::U8), (std::vector<float>{0, 255}));
  EXPECT_EQ(converted<uint16_t>({0, 65535}, SampleType::U16), (std::vector<float>{0, 65535}));
  // 16777217 = 2^24 + 1 has no float form; conversion gives the nearest, 2^24.
  EXPECT_EQ(converted<uint32_t>({16777217u}, SampleType::U32), (std::vector<float>{16777216.0f}));
  // 2^64 - 1 rounds up to 2^64.
  EXPECT_EQ(converted<uint64_t>({~0ull}, SampleType::U64), (std::vector<float>{18446744073709551616.0f}));
  EXPECT_EQ(converted<int8_t>({-128, 127}, SampleType::I8), (std::vector<float>{-128, 127}));
  EXPECT_EQ(converted<int16_t>({-32768, 1234}, SampleType::I16), (std::vector<float>{-32768, 1234}));
  EXPECT_EQ(converted<int32_t>({-7, 100000}, SampleType::I32), (std::vector<float>{-7, 100000}));
  // 2^40 is exact in float.
  EXPECT_EQ(converted<int64_t>({-(1ll << 40)}, SampleType::I64), (std::vector<float>{-1099511627776.0f}));
  EXPECT_EQ(converted<double>({0.1, -2.5}, SampleType::F64), (std::vector<float>{0.1f, -2.5f}));
  // Non-finite floats pass through unchanged; the range step deals with them.
  const auto f = converted<float>({kInf, 3.25f}, SampleType::F32);
  EXPECT_EQ(f, (std::vector<float>{kInf, 3.25f}));
  EXPECT_TRUE(std::isnan(converted<float>({std::nanf("")}, SampleType::F32)[0]));
}

TEST(DemHeights, RangeCountsOnlyFiniteSamplesStrictlyInside) {
  struct Case {
    std::vector<float> heights;
    float min, max;
    std::vector<float> cleaned;
  };
  const float nan = std::nanf("");
  // A sample counts toward the range only when finite and strictly between -1000 and 10000.
  // Cleaning replaces non-finite samples and those beyond the edges with the range minimum, keeps
  // -1000 and 10000 themselves, and leaves counted samples alone.
  const Case cases[] = {
      {{5, 10, 7}, 5, 10, {5, 10, 7}},
      // The edges stay but do not widen the range.
      {{-1000, 10000, 3, 4}, 3, 4, {-1000, 10000, 3, 4}},
      {{-1000.5f, 10000.5f, nan, kInf, -kInf, 2, 8}, 2, 8, {2, 2, 2, 2, 2, 2, 8}},
      {{-999.5f, 9999.5f}, -999.5f, 9999.5f, {-999.5f, 9999.5f}},
      // Nothing counted: every sample becomes the largest finite f32.
      {{nan, 20000, -1000}, kFltMax, -kFltMax, {kFltMax, kFltMax, -1000}},
      // Long enough for the four-lane pass, with its tail.
      {{nan, 20000, -1000, 10000, kInf, -kInf, -5000, nan, 7}, 7, 7, {7, 7, -1000, 10000, 7, 7, 7, 7, 7}},
      {{nan, nan, kInf, -kInf, 20000, -2000, 10000, -1000},
       kFltMax,
       -kFltMax,
       {kFltMax, kFltMax, kFltMax, kFltMax, kFltMax, kFltMax, 10000, -1000}},
      {{1, 2, 3, 4, 5, 6, 7, 8, -3}, -3, 8, {1, 2, 3, 4, 5, 6, 7, 8, -3}},
  };
  for (const Case& c : cases) {
    std::vector<float> h = c.heights;
    // Cleaning uses the range measured here, writing r.min over dropped samples.
    const HeightRange r = measure_height_range(h);
    EXPECT_EQ(r.min, c.min);
    EXPECT_EQ(r.max, c.max);
    clean_heights(h, r);
    EXPECT_EQ(h, c.cleaned);
  }
}

TEST(DemHeights, RangeLine) {
  // One decimal each: -12.25 prints -12.2, and the range 312.25 prints 312.2.
  EXPECT_EQ(height_range_line({-12.25f, 300.0f}), "[terrain] Height range: -12.2 to 300.0 (range: 312.2)");
  // With nothing counted, max minus min is -FLT_MAX - FLT_MAX, which overflows to -inf, and the
  // bounds print in full.
  const std::string none = height_range_line({kFltMax, -kFltMax});
  EXPECT_EQ(none.substr(none.size() - 13), "(range: -inf)");
  EXPECT_EQ(none.find("[terrain] Height range: 340282346638528859811704183484516925440.0 to -3402"), 0u);
}

TEST(DemGrid, SideFollowsTheRasterTheCapAndTheBufferLimit) {
  struct Case {
    uint32_t width, height;
    uint64_t max_buffer;
    uint32_t n;
  };
  // Large enough that only the raster and the 4096 cap decide.
  const uint64_t big = uint64_t{1} << 40;
  // n is min(width, height) capped at 4096, then lowered until 24 (n - 1)^2 bytes fit. For 8192 x
  // 8192 with 268435456 that gives 3345, since 24 x 3344^2 = 268376064 fits and 24 x 3345^2 =
  // 268536600 does not.
  const Case cases[] = {
      {2, 2, big, 2},
      {5000, 3000, big, 3000},
      {3000, 5000, big, 3000},
      {10000, 9000, big, 4096},
      {1, 7, big, 1},
      // WebGPU's default largest buffer: 24 (n - 1)^2 index bytes must fit.
      {8192, 8192, 268435456, 3345},
      {100, 100, 24 * 49 * 49, 50},
  };
  for (const Case& c : cases) {
    const uint32_t n = grid_side(c.width, c.height, c.max_buffer);
    EXPECT_EQ(n, c.n) << c.width << "x" << c.height;
    EXPECT_LE(grid_vertex_bytes(n), c.max_buffer);
    EXPECT_LE(grid_index_bytes(n), c.max_buffer);
  }
  // Vertex bytes are 16 per vertex: 4096^2 x 16 = 268435456.
  EXPECT_EQ(grid_vertex_bytes(4096), 268435456u);
  // Index bytes are 24 per cell: 24 x 4095^2 = 402456600, more than the vertex buffer.
  EXPECT_EQ(grid_index_bytes(4096), 402456600u);
  // Six indices per cell: 6 x 2999^2 = 53964006.
  EXPECT_EQ(grid_index_bytes(3000) / 4, 53964006u);
}

TEST(DemGrid, VerticesAndWinding) {
  const TerrainGrid g2 = build_grid(2);
  // Four floats per vertex, stored row by row; the single cell's two triangles share the diagonal
  // from vertex 1 to vertex 2.
  EXPECT_EQ(g2.vertices, (std::vector<float>{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(g2.indices, (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
  const TerrainGrid g3 = build_grid(3);
  ASSERT_EQ(g3.indices.size(), 24u);
  // The last cell, over vertices 4, 5, 7 and 8, repeats the same pattern.
  EXPECT_EQ(std::vector<uint32_t>(g3.indices.end() - 6, g3.indices.end()), (std::vector<uint32_t>{4, 7, 5, 5, 7, 8}));
  EXPECT_FLOAT_EQ(g3.vertices[4 * 5], 1.0f);      // vertex (j 2, i 1): u
  EXPECT_FLOAT_EQ(g3.vertices[4 * 5 + 1], 0.5f);  // v
  // Negative in (u, v): counter-clockwise seen from +Y, the front face up.
  for (size_t t = 0; t < g3.indices.size(); t += 3) {
    auto p = [&](size_t k) { return std::pair{g3.vertices[4 * g3.indices[t + k]], g3.vertices[4 * g3.indices[t + k] + 1]}; };
    auto [ax, ay] = p(0);
    auto [bx, by] = p(1);
    auto [cx, cy] = p(2);
    EXPECT_LT((bx - ax) * (cy - ay) - (by - ay) * (cx - ax), 0.0f);
  }
  const TerrainGrid g1 = build_grid(1);
  // A side of 1 gives one vertex and no triangles.
  EXPECT_TRUE(g1.indices.empty());
  EXPECT_EQ(g1.vertices.size(), 4u);
}

// ---- reader ----

TEST(DemReader, StripsTilesBigTiffAndEveryWidth) {
  struct Case {
    const char* name;
    DemSpec spec;
  };
  const Case cases[] = {
      {"u8", {.bits = 8, .format = SAMPLEFORMAT_UINT}},
      {"u16", {.bits = 16, .format = SAMPLEFORMAT_UINT}},
      {"u32", {.bits = 32, .format = SAMPLEFORMAT_UINT}},
      {"u64", {.bits = 64, .format = SAMPLEFORMAT_UINT}},
      {"i8", {.bits = 8, .format = SAMPLEFORMAT_INT}},
      {"i16", {.bits = 16, .format = SAMPLEFORMAT_INT}},
      {"i32", {.bits = 32, .format = SAMPLEFORMAT_INT}},
      {"i64", {.bits = 64, .format = SAMPLEFORMAT_INT}},
      {"f32", {.bits = 32, .format = SAMPLEFORMAT_IEEEFP}},
      {"f64", {.bits = 64, .format = SAMPLEFORMAT_IEEEFP}},
      {"big", {.width = 37, .height = 21, .bigtiff = true}},
      {"tiles", {.width = 37, .height = 21, .tile = 16}},
      {"bigtiles", {.width = 40, .height = 33, .bits = 16, .format = SAMPLEFORMAT_INT, .bigtiff = true, .tile = 16}},
      {"lzw", {.width = 20, .height = 9, .compression = COMPRESSION_LZW}},
      {"deflate", {.width = 20, .height = 9, .compression = COMPRESSION_ADOBE_DEFLATE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DemSpec& s = c.spec;
    const size_t n = size_t{s.width} * s.height;
    std::vector<float> expected(n);
    std::vector<uint8_t> bytes(n * s.bits / 8);
    for (size_t i = 0; i < n; ++i) {
      // Sample i holds i mod 97, shifted down by 40 for signed formats so negatives appear.
      const int64_t v = static_cast<int64_t>(i % 97) - (s.format == SAMPLEFORMAT_INT ? 40 : 0);
      expected[i] = static_cast<float>(v);
      // Writes sample i at byte offset i x its size. Unsigned formats go through the signed type
      // of the same width, since 0 to 96 have identical bytes either way.
      const auto put = [&](auto x) { std::memcpy(bytes.data() + i * sizeof(x), &x, sizeof(x)); };
      if (s.format == SAMPLEFORMAT_IEEEFP) s.bits == 32 ? put(static_cast<float>(v)) : put(static_cast<double>(v));
      else if (s.bits == 8) put(static_cast<int8_t>(v));
      else if (s.bits == 16) put(static_cast<int16_t>(v));
      else if (s.bits == 32) put(static_cast<int32_t>(v));
      else put(v);
    }
    const auto path = dem_path(std::string(c.name) + ".tif");
    ASSERT_TRUE(write_dem(path, s, bytes));
    // 8192 as the largest texture side, well above every raster here.
    auto r = read_dem_tiff(path, 8192);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->width, s.width);
    EXPECT_EQ(r->height, s.height);
    EXPECT_EQ(r->heights, expected);
    std::filesystem::remove(path);
  }
}

TEST(DemReader, RefusedFilesCarryTheirReason) {
  const auto rgb = dem_path("rgb.tif");
  ASSERT_TRUE(write_dem(rgb, {.bits = 8, .format = SAMPLEFORMAT_UINT, .spp = 3}, std::vector<uint8_t>(36, 1)));
  const auto wide = dem_path("wide.tif");
  // At 70 pixels wide, this raster exceeds the 64-pixel limit passed to the reader below.
  ASSERT_TRUE(write_ramp_dem(wide, 70, 2, 0, 1));
  const auto f16 = dem_path("f16.tif");
  ASSERT_TRUE(write_dem(f16, {.bits = 16, .format = SAMPLEFORMAT_IEEEFP}, std::vector<uint8_t>(24, 0)));
  const auto text = dem_path("text.tif");
  std::ofstream(text) << "this is not a raster at all";
  const auto cut = dem_path("cut.tif");
  {
    ASSERT_TRUE(write_ramp_dem(cut, 64, 64, 0, 1));
    // Cut to 4000 bytes, fewer than the 64 x 64 samples it declares. Its message is not pinned,
    // only required to be non-empty.
    std::filesystem::resize_file(cut, 4000);
  }
  // An existing directory, given where a file is expected.
  const test::ScratchDir folder;
  struct Case {
    std::filesystem::path path;
    std::string contains;
  };
  const Case cases[] = {
      {dem_path("missing.tif"), "No such file"},
      {folder.path(), "directory"},
      {rgb, "raster has 3 samples per pixel; one is needed"},
      {wide, "raster is 70x2; the device's largest 2-D texture is 64 pixels per side"},
      {f16, "unsupported sample format 3 with 16 bits per sample"},
      {text, "Not a TIFF"},
      {cut, ""},
  };
  for (const Case& c : cases) {
    auto r = read_dem_tiff(c.path, 64);
    ASSERT_FALSE(r) << c.path;
    EXPECT_NE(r.error().find(c.contains), std::string::npos) << r.error();
    EXPECT_FALSE(r.error().empty());
  }
  for (const auto& p : {rgb, wide, f16, text, cut}) std::filesystem::remove(p);
}

TEST(DemReader, HostileHeaderSizesAreRefusedBeforeAllocation) {
  // A tiny uncompressed file whose header claims a 60000 x 60000 f64 raster,
  // and one that claims 8000 x 8000 within the texture limit.
  for (uint32_t side : {60000u, 8000u}) {
    // 60000 exceeds the 8192 limit. 8000 passes it, yet its claimed 8000^2 x 8 = 512000000 bytes
    // far exceed the data written.
    const auto path = dem_path("huge.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 64);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    std::vector<uint8_t> one(16, 0);
    // Only 16 bytes of sample data exist for the whole claimed strip.
    TIFFWriteRawStrip(tif, 0, one.data(), one.size());
    TIFFClose(tif);
    auto r = read_dem_tiff(path, 8192);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    std::filesystem::remove(path);
  }
}


TEST(DemReader, HostileTileSizeIsRefusedBeforeAllocation) {
  // A 1 x 1 raster whose header claims one 65520 x 65520 f64 tile (34 GB).
  const auto path = dem_path("hugetile.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 64);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, 65520u);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, 65520u);
  std::vector<uint8_t> one(8, 0);
  // Eight bytes stand for the one claimed tile; the refusal must name the tile.
  TIFFWriteRawTile(tif, 0, one.data(), one.size());
  TIFFClose(tif);
  auto r = read_dem_tiff(path, 8192);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("tile"), std::string::npos) << r.error();
  std::filesystem::remove(path);
}


// ---- georeferencing ----

// A little-endian classic TIFF of w x h f32 samples with ModelPixelScale,
// ModelTiepoint and, when `model_type` is not 0, a GeoKey directory naming
// that model type.
std::string geotiff_bytes(uint32_t w, uint32_t h, const double (&scale)[3], double latitude, uint16_t model_type) {
  // One 12-byte directory entry; value holds the number itself when it fits in four bytes,
  // otherwise the offset of the data.
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  const uint32_t entries = model_type ? 13 : 12;
  // After the 8-byte header come a 2-byte entry count, 12 bytes per entry and a 4-byte
  // next-directory offset. Then follow 24 bytes of pixel scale, 48 of tiepoint, 16 of keys when
  // present, and the samples. With 13 entries the scale sits at 8 + 2 + 156 + 4 = 170.
  const uint32_t scale_at = 8 + 2 + 12 * entries + 4, tie_at = scale_at + 24, keys_at = tie_at + 48,
                 data_at = keys_at + (model_type ? 16 : 0);
  // Entries are in ascending tag order, so the key directory, having the highest tag, is appended
  // last.
  std::vector<Entry> ifd = {{256, 4, 1, w},           {257, 4, 1, h},         {258, 3, 1, 32},
                            {259, 3, 1, 1},           {262, 3, 1, 1},         {273, 4, 1, data_at},
                            {277, 3, 1, 1},           {278, 4, 1, h},         {279, 4, 1, w * h * 4},
                            {339, 3, 1, 3},           {33550, 12, 3, scale_at}, {33922, 12, 6, tie_at}};
  if (model_type) ifd.push_back({34735, 3, 8, keys_at});
  // "II" marks little-endian; the explicit length of 4 keeps the embedded zero byte.
  std::string out = std::string("II*\0", 4);
  auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  const uint32_t first = 8;
  put(&first, 4);
  const auto count = static_cast<uint16_t>(ifd.size());
  put(&count, 2);
  for (const Entry& e : ifd) {
    put(&e.tag, 2);
    put(&e.type, 2);
    put(&e.count, 4);
    put(&e.value, 4);  // SHORT values sit in the first two bytes, little-endian
  }
  const uint32_t next = 0;
  put(&next, 4);
  put(scale, sizeof scale);
  // The tiepoint maps raster (0, 0, 0) to model (7, latitude, 0), so the latitude is the model y
  // of the raster origin.
  const double tie[6] = {0, 0, 0, 7.0, latitude, 0};
  put(tie, sizeof tie);
  if (model_type) {
    const uint16_t keys[8] = {1, 1, 0, 1, 1024, 0, 1, model_type};
    put(keys, sizeof keys);
  }
  // Samples 0, 1, 2 and so on, as f32, row by row.
  for (uint32_t i = 0; i < w * h; ++i) {
    const float v = float(i);
    put(&v, 4);
  }
  return out;
}

std::optional<double> pixel_size_of(const std::string& bytes) {
  // Writes the bytes, reads them with a 4096 limit and removes the file. A failed read is flagged
  // and returns no size, so nullopt in the table means a successful read without a pixel size.
  const auto path = dem_path("geo.tif");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  auto r = read_dem_tiff(path, 4096);
  std::filesystem::remove(path);
  EXPECT_TRUE(r) << r.error();
  return r ? r->pixel_size_m : std::nullopt;
}

TEST(DemReader, PixelScaleBecomesMetresPerCell) {
  // About 111195 m per degree.
  const double deg = 3.14159265358979323846 / 180.0 * 6371008.8;  // metres a degree on a sphere
  struct Case {
    const char* name;
    double scale[3];
    double latitude;
    uint16_t model_type;
    std::optional<double> metres;
    double tolerance;
  } cases[] = {
      {"projected", {30.0, 30.0, 0.0}, 40.0, 1, 30.0, 1e-12},
      {"no geokeys: taken as metres", {20.0, 10.0, 0.0}, 40.0, 0, 15.0, 1e-12},
      {"geographic at 45", {0.0004, 0.0003, 0.0}, 45.0, 2, 0.5 * deg * (0.0004 * std::cos(3.14159265 / 4) + 0.0003),
       0.01},
      {"geographic at the equator", {1.0 / 3600, 1.0 / 3600, 0.0}, 0.0, 2, deg / 3600, 0.01},
      {"zero scale", {0.0, 0.0, 0.0}, 40.0, 1, std::nullopt, 0},
      {"latitude past the pole", {0.001, 0.001, 0.0}, 100.0, 2, std::nullopt, 0},
      {"NaN scale", {std::nan(""), 1.0, 0.0}, 40.0, 1, std::nullopt, 0},
  };
  // The pixel size is the mean of the x and y scales in metres, with a geographic x scale first
  // shrunk by cos(latitude). At 45 degrees: 0.5 x deg x (0.0004 x 0.7071 + 0.0003) is about 32.4
  // m. Without geokeys, (20 + 10) / 2 = 15, and one arcsecond at the equator is about 30.9 m. A
  // zero or NaN scale, or a latitude past 90, gives no size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = pixel_size_of(geotiff_bytes(5, 4, c.scale, c.latitude, c.model_type));
    ASSERT_EQ(got.has_value(), c.metres.has_value());
    if (got) {
      // A relative tolerance plus a tiny absolute term.
      EXPECT_NEAR(*got, *c.metres, *c.metres * c.tolerance + 1e-9);
    }
  }
}

TEST(DemReader, MutatedGeoTiffsFailCleanlyOrDecode) {
  const double scale[3] = {0.0004, 0.0003, 0.0};
  const std::string valid = geotiff_bytes(6, 5, scale, 45.0, 2);
  const auto path = dem_path("geo_mutant.tif");
  // A fixed seed makes a failing mutant repeat.
  std::mt19937 rng(69);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int georeferenced = 0;
  for (int i = 0; i < 600; ++i) {
    std::string s = valid;
    // Flips one to four random bits, and one time in four also cuts the file at a random length.
    for (size_t k = 1 + pick(4); k > 0; --k) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
    if (pick(4) == 0) s.resize(pick(s.size() + 1));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << s;
    auto r = read_dem_tiff(path, 4096);
    if (!r) continue;
    // A file that still decodes must hold exactly width x height heights. When georeferenced, its
    // pixel size must lie between 1 mm and 1000 km.
    EXPECT_EQ(r->heights.size(), size_t{r->width} * r->height);
    if (r->pixel_size_m) {
      ++georeferenced;
      EXPECT_TRUE(*r->pixel_size_m >= 1e-3 && *r->pixel_size_m <= 1e6) << *r->pixel_size_m;
    }
  }
  // At least one mutant keeps a pixel size, so the range check above ran.
  EXPECT_GT(georeferenced, 0);
  std::filesystem::remove(path);
}

// Bounded mutation: cut, bit-flipped, shortened and re-numbered copies of
// valid files end in an error text or in a raster of the declared size.
TEST(DemReader, MutatedFilesFailCleanlyOrDecode) {
  // One file per layout: plain strips, tiled BigTIFF with 16-bit signed samples, LZW, and deflate
  // with 64-bit floats.
  const DemSpec specs[] = {{.width = 19, .height = 7},
                           {.width = 20, .height = 18, .bits = 16, .format = SAMPLEFORMAT_INT, .bigtiff = true,
                            .tile = 16},
                           {.width = 12, .height = 5, .compression = COMPRESSION_LZW},
                           {.width = 9, .height = 9, .bits = 64, .format = SAMPLEFORMAT_IEEEFP,
                            .compression = COMPRESSION_ADOBE_DEFLATE}};
  const auto path = dem_path("mutant.tif");
  std::mt19937 rng(21);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int decoded = 0;
  for (const DemSpec& spec : specs) {
    std::vector<uint8_t> bytes(size_t{spec.width} * spec.height * spec.bits / 8);
    // The byte pattern i x 7, wrapping at 256, so neighbouring samples differ.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(write_dem(path, spec, bytes));
    std::ifstream in(path, std::ios::binary);
    const std::string valid((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < 400; ++i) {
      std::string s = valid;
      // Four kinds of damage: a cut at a random length, one to six flipped bits, 1 to 12 erased
      // bytes, or four bytes overwritten with a boundary value.
      switch (pick(4)) {
        case 0: s.resize(pick(s.size() + 1)); break;
        case 1:
          for (size_t k = 1 + pick(6); k > 0; --k) s[pick(s.size())] ^= static_cast<char>(1 << pick(8));
          break;
        case 2: s.erase(pick(s.size()), 1 + pick(12)); break;
        default: {
          const uint32_t big[] = {0, 1, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 65536, 3};
          const uint32_t v = big[pick(std::size(big))];
          // Choosing below s.size() - 4 keeps the four-byte write inside the string.
          const size_t at = pick(s.size() - 4);
          std::memcpy(s.data() + at, &v, 4);
        }
      }
      std::ofstream(path, std::ios::binary | std::ios::trunc) << s;
      auto r = read_dem_tiff(path, 4096);
      // Success must give a raster of its declared size; failure must carry a message.
      if (r) {
        ++decoded;
        EXPECT_EQ(r->heights.size(), size_t{r->width} * r->height);
      } else {
        EXPECT_FALSE(r.error().empty());
      }
    }
  }
  // Some mutants still decode, so the success branch ran.
  EXPECT_GT(decoded, 0);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace mervane::viewer::terrain_scene
