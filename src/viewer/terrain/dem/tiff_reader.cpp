/*
 * Reads the first image of a TIFF file into a DemRaster through libtiff, feeding libtiff from a
 * RegularFile by client callbacks instead of letting it open the path itself. read_dem_tiff opens
 * the codec with a Source that the callbacks share for the read offset and the first error text.
 * It checks the header's sample layout, compression and size, then hands off to read_strips or
 * read_tiles, which decode band by band, convert samples with convert_samples and grow the height
 * vector as they go. Last, the GeoTIFF scale, tiepoint and GeoKey tags give the pixel size in
 * metres.
 */
#include "viewer/terrain/dem/tiff_reader.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "util/regular_file.hpp"
#include "viewer/terrain/dem/heights.hpp"

namespace mervane::viewer::terrain_scene {

namespace {

// The largest single allocation libtiff may make for one strip or tile.
constexpr tmsize_t kMaxCodecAlloc = tmsize_t{256} << 20;

// The client handle libtiff passes back to every callback; `pos` is the offset that seek_proc sets
// and read_proc advances.
struct Source {
  const RegularFile* file;
  uint64_t pos = 0;
  std::string error;  // the codec's first message
};

// Reads at most `size` bytes from `pos`, clamped to the file's end: e.g. size 100, pos 90, request
// 64 reads 10. Returns 0 at or past the end or for a non-positive size, and -1 when the file read
// fails.
tmsize_t read_proc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<Source*>(h);
  if (size <= 0 || s->pos >= s->file->size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), s->file->size() - s->pos);
  if (!s->file->read_at(s->pos, buf, n)) return -1;
  s->pos += n;
  return static_cast<tmsize_t>(n);
}

// Every write fails; the file is opened with mode "r".
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

// The base is 0 for SEEK_SET, `pos` for SEEK_CUR and the file size for SEEK_END. No bound is
// applied, so a position past the end only makes the next read return 0.
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  else if (whence == SEEK_END) base = s->file->size();
  s->pos = base + off;
  return s->pos;
}

// Nothing to close here: read_dem_tiff owns the RegularFile.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Source*>(h)->file->size(); }
// Mapping is refused (0) and unmapping does nothing, so every read goes through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

// Keeps only the first message, formatted into 1024 bytes (vsnprintf truncates longer text), so
// the error reported is the earliest one.
int error_proc(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  if (s->error.empty()) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = buf;
  }
  return 1;  // handled: nothing reaches libtiff's own stderr handler
}

// Warnings are dropped.
int quiet_proc(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Deleters for the unique_ptr handles in read_dem_tiff.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

std::string codec_error(const Source& s, const std::string& fallback) {
  return s.error.empty() ? fallback : s.error;
}

// Copies a block of `rows` x `cols` samples of `src` (row length
// `src_cols`) into the raster at (x, y), clipped to its size.
void place_block(const uint8_t* src, SampleType type, uint32_t src_cols, uint32_t x, uint32_t y, uint32_t rows,
                 uint32_t cols, DemRaster& out) {
  const size_t bytes = sample_bytes(type);
  for (uint32_t r = 0; r < rows; ++r) {
    // Destination row y + r starts at (y + r) * width + x. The caller must already have resized
    // `heights` past this row. The source stride is src_cols * bytes: a 256-wide I16 tile is 512
    // bytes per row.
    float* dst = out.heights.data() + (size_t{y} + r) * out.width + x;
    convert_samples(src + size_t{r} * src_cols * bytes, type, {dst, cols});
  }
}

Result<void, std::string> read_strips(TIFF* tif, const Source& src, SampleType type, DemRaster& out) {
  uint32_t rows_per_strip = 0;
  // A missing or zero RowsPerStrip means the whole image is one strip.
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) || rows_per_strip == 0)
    rows_per_strip = out.height;
  rows_per_strip = std::min(rows_per_strip, out.height);
  const tmsize_t strip_size = TIFFStripSize(tif);
  const uint64_t row_bytes = uint64_t{out.width} * sample_bytes(type);
  if (strip_size <= 0) return codec_error(src, "invalid strip size");
  // f32 needs no staging buffer because it decodes straight into `heights`.
  std::vector<uint8_t> buf(type == SampleType::F32 ? 0 : static_cast<size_t>(strip_size));
  const uint32_t strips = TIFFNumberOfStrips(tif);
  // `y` and strip index `s` advance together: strip s covers rows y to y + rows - 1.
  for (uint32_t y = 0, s = 0; y < out.height; y += rows_per_strip, ++s) {
    const uint32_t rows = std::min(rows_per_strip, out.height - y);
    if (s >= strips) return std::string("image has fewer strips than rows need");
    // E.g. width 1000 of I16 with 16 rows needs 32000 bytes.
    const uint64_t need = row_bytes * rows;
    out.heights.resize(size_t{y + rows} * out.width);
    // f32 rows are decoded in place; other types through `buf`.
    uint8_t* dst = type == SampleType::F32 ? reinterpret_cast<uint8_t*>(out.heights.data() + size_t{y} * out.width)
                                           : buf.data();
    // The read is capped at min(need, strip_size), so the codec never writes past this band of
    // `heights` or past `buf`.
    const tmsize_t got = TIFFReadEncodedStrip(tif, s, dst, static_cast<tmsize_t>(std::min<uint64_t>(need, strip_size)));
    if (got < 0) return codec_error(src, "failed to decode strip " + std::to_string(s));
    // A short strip is an error instead of leaving rows unfilled.
    if (static_cast<uint64_t>(got) < need)
      return "strip " + std::to_string(s) + " holds " + std::to_string(got) + " bytes; " + std::to_string(need) +
             " are needed";
    if (type != SampleType::F32) place_block(buf.data(), type, out.width, 0, y, rows, out.width, out);
  }
  return {};
}

Result<void, std::string> read_tiles(TIFF* tif, const Source& src, SampleType type, DemRaster& out) {
  uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const tmsize_t tile_size = TIFFTileSize(tif);
  if (tw == 0 || th == 0 || tile_size <= 0) return codec_error(src, "invalid tile size");
  // place_block reads up to th rows at stride tw from `buf`, so the buffer must hold tw * th
  // samples.
  if (static_cast<uint64_t>(tile_size) < uint64_t{tw} * th * sample_bytes(type))
    return std::string("tile size is smaller than its samples");
  // The header alone sets the tile size: bounded like the codec's own buffers.
  if (tile_size > kMaxCodecAlloc)
    return "tile of " + std::to_string(tw) + "x" + std::to_string(th) + " samples is larger than " +
           std::to_string(kMaxCodecAlloc >> 20) + " MiB";
  // One buffer is reused for every tile.
  std::vector<uint8_t> buf(static_cast<size_t>(tile_size));
  for (uint32_t y = 0; y < out.height; y += th) {
    out.heights.resize(size_t{y + std::min(th, out.height - y)} * out.width);
    for (uint32_t x = 0; x < out.width; x += tw) {
      // Maps pixel (x, y) to the index of the tile that holds it.
      const uint32_t t = TIFFComputeTile(tif, x, y, 0, 0);
      if (TIFFReadEncodedTile(tif, t, buf.data(), tile_size) < 0)
        return codec_error(src, "failed to decode tile " + std::to_string(t));
      // Edge tiles are clipped: width 1000, tw 256, x 768 gives 232 columns.
      place_block(buf.data(), type, tw, x, y, std::min(th, out.height - y), std::min(tw, out.width - x), out);
    }
  }
  return {};
}

// Metres per degree of longitude and of latitude at `latitude_deg` (WGS 84).
std::pair<double, double> metres_per_degree(double latitude_deg) {
  const double p = latitude_deg * std::numbers::pi / 180.0;
  // At latitude 0 this gives 111319.458 m per degree of longitude and 110574.27 m per degree of
  // latitude.
  const double lon = 111412.84 * std::cos(p) - 93.5 * std::cos(3 * p) + 0.118 * std::cos(5 * p);
  const double lat = 111132.92 - 559.82 * std::cos(2 * p) + 1.175 * std::cos(4 * p) - 0.0023 * std::cos(6 * p);
  return {lon, lat};
}

// The values of a DOUBLE array tag that libtiff keeps as an unknown field.
std::vector<double> double_tag(TIFF* tif, uint32_t tag) {
  // Empty when the tag is unknown, not DOUBLE or unreadable; otherwise `count` values are copied.
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (!field || TIFFFieldDataType(field) != TIFF_DOUBLE) return {};
  uint32_t count = 0;
  const double* values = nullptr;
  if (!TIFFGetField(tif, tag, &count, &values) || !values) return {};
  return {values, values + count};
}

// Whether the GeoKey directory (tag 34735) names a geographic model: key
// 1024 (GTModelTypeGeoKey) held inline with the value 2.
bool geographic_model(TIFF* tif) {
  const TIFFField* field = TIFFFindField(tif, 34735, TIFF_ANY);
  if (!field || TIFFFieldDataType(field) != TIFF_SHORT) return false;
  uint32_t count = 0;
  const uint16_t* keys = nullptr;
  // The directory starts with a 4-short header whose fourth value is the key count. Each entry is
  // 4 shorts: id, location (0 = value inline), count, value.
  if (!TIFFGetField(tif, 34735, &count, &keys) || !keys || count < 4) return false;
  // The key count is clamped to the entries the array really holds; count 16 allows at most 3.
  const uint32_t entries = std::min<uint32_t>(keys[3], (count - 4) / 4);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint16_t* k = keys + 4 + 4 * i;
    // The first inline 1024 entry decides the answer.
    if (k[0] == 1024 && k[1] == 0) return k[3] == 2;
  }
  return false;
}

std::optional<double> pixel_size_metres(TIFF* tif) {
  const std::vector<double> scale = double_tag(tif, 33550);
  if (scale.size() < 2) return std::nullopt;
  double sx = scale[0], sy = scale[1];
  if (geographic_model(tif)) {
    const std::vector<double> tie = double_tag(tif, 33922);
    // tie[4] is the first tiepoint's model Y, the latitude in a geographic model. With no tiepoint
    // the equator is used.
    const double latitude = tie.size() >= 6 ? tie[4] : 0.0;
    // A NaN latitude fails this comparison too.
    if (!(std::fabs(latitude) <= 90.0)) return std::nullopt;
    const auto [lon_m, lat_m] = metres_per_degree(latitude);
    sx *= lon_m;
    sy *= lat_m;
  }
  // A millimetre to a thousand kilometres; anything else is no usable scale.
  const double size = 0.5 * (std::fabs(sx) + std::fabs(sy));
  // E.g. 0.000277778° at the equator gives 30.92 m and 30.71 m, so the size is 30.82. NaN fails
  // the test.
  if (!(size >= 1e-3 && size <= 1e6)) return std::nullopt;
  return size;
}

}  // namespace

Result<DemRaster, std::string> read_dem_tiff(const std::string& path, uint32_t max_side) {
  auto file = RegularFile::open(path);
  if (!file) return file.error().message;
  // `src` is declared before `tif`, so it is destroyed after the handle whose callbacks use it.
  Source src{.file = &*file, .pos = 0, .error = {}};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), error_proc, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), quiet_proc, nullptr);
  // Caps any single codec allocation at 256 MiB.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxCodecAlloc);
  // "m": no memory mapping; reads go through the open file.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(path.c_str(), "rm", &src, read_proc, write_proc, seek_proc,
                                                          close_proc, size_proc, map_proc, unmap_proc, opts.get()));
  if (!tif) return codec_error(src, "not a TIFF file");

  DemRaster out;
  // These defaults apply when a tag is absent. A missing width or height stays 0 and is refused
  // below.
  uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &out.width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &out.height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  if (spp != 1) return "raster has " + std::to_string(spp) + " samples per pixel; one is needed";
  const auto type = sample_type(format, bits);
  if (!type)
    return "unsupported sample format " + std::to_string(format) + " with " + std::to_string(bits) +
           " bits per sample";
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  // The scheme must be built into this libtiff.
  if (!TIFFIsCODECConfigured(compression)) return "unsupported compression scheme " + std::to_string(compression);
  if (out.width == 0 || out.height == 0) return std::string("image has no pixels");
  if (out.width > max_side || out.height > max_side)
    return "raster is " + std::to_string(out.width) + "x" + std::to_string(out.height) +
           "; the device's largest 2-D texture is " + std::to_string(max_side) + " pixels per side";
  // An uncompressed image is no larger than its file.
  if (compression == COMPRESSION_NONE &&
      uint64_t{out.width} * out.height * sample_bytes(*type) > file->size())
    return std::string("image data is larger than the file");

  // Reserved, then grown band by band as the data decodes: a header that
  // claims more than the file holds costs no more memory than its data.
  out.heights.reserve(size_t{out.width} * out.height);
  // Tiled files go to read_tiles, all others to read_strips.
  auto read = TIFFIsTiled(tif.get()) ? read_tiles(tif.get(), src, *type, out) : read_strips(tif.get(), src, *type, out);
  if (!read) return read.error();
  // Without a usable scale this is none, not an error.
  out.pixel_size_m = pixel_size_metres(tif.get());
  return out;
}

}  // namespace mervane::viewer::terrain_scene
