/*
 * Writes small DEM rasters with libtiff into one scratch folder per test process, for the reader
 * and command tests. DemSpec sets the layout, and write_dem takes the samples as native-order
 * bytes, row after row, and stores them either as one-row strips or as square tiles. dem_bytes
 * turns a typed vector into those bytes, and write_ramp_dem joins the two to give a float raster
 * that changes only from row to row. dem_path names a file inside dem_folder, which is created on
 * its first call.
 */
#pragma once
// DEM rasters written with libtiff for the reader and command tests.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../gi_verification/scratch_dir.hpp"

namespace mervane::viewer {

// Defaults give a 4 x 3 single-sample 32-bit float raster: classic TIFF, strips, no compression.
struct DemSpec {
  uint32_t width = 4;
  uint32_t height = 3;
  uint16_t bits = 32;
  uint16_t format = SAMPLEFORMAT_IEEEFP;
  uint16_t spp = 1;
  bool bigtiff = false;
  uint32_t tile = 0;  // 0: one strip a row; else square tiles of this side
  uint16_t compression = COMPRESSION_NONE;
};

// The folder of this process's DEM files, removed when the program ends.
inline const test::ScratchDir& dem_folder() {
  // As a function-local static, the folder is made on the first call and is shared by every later
  // caller in the process.
  static const test::ScratchDir folder("dem");
  return folder;
}

inline std::filesystem::path dem_path(const std::string& name) {
  return dem_folder().path() / name;
}

// Writes `bytes` (rows of width x spp samples, native order) as `spec`.
inline bool write_dem(const std::filesystem::path& path, const DemSpec& spec, const std::vector<uint8_t>& bytes) {
  // The "w8" mode makes libtiff write BigTIFF; plain "w" writes classic TIFF.
  TIFF* tif = TIFFOpen(path.c_str(), spec.bigtiff ? "w8" : "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.format);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  // Bytes in one source row, for example 4 wide x 1 sample x 32 bits / 8 = 16.
  const size_t row = size_t{spec.width} * spec.spp * spec.bits / 8;
  bool ok = true;
  if (spec.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tile);
    // Bytes per pixel. bits is divided by 8 before the multiply, so 16-bit samples with 3 per
    // pixel give 6.
    const size_t bps = spec.bits / 8 * spec.spp;
    std::vector<uint8_t> tile(size_t{spec.tile} * spec.tile * bps, 0);
    for (uint32_t y = 0; y < spec.height; y += spec.tile)
      for (uint32_t x = 0; x < spec.width; x += spec.tile) {
        // The tile is zeroed before each fill, so any part that lies past the right or bottom edge
        // is written as zeros. A 16-side tile over the default 4 x 3 raster takes only its
        // top-left 4 x 3 pixels from bytes.
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t r = 0; r < spec.tile && y + r < spec.height; ++r)
          for (uint32_t c = 0; c < spec.tile && x + c < spec.width; ++c)
            std::copy_n(bytes.data() + (y + r) * row + (x + c) * bps, bps, tile.data() + (r * spec.tile + c) * bps);
        // Because && short-circuits, no further tile is written after the first failure.
        // TIFFWriteTile returns -1 when it fails.
        ok = ok && TIFFWriteTile(tif, tile.data(), x, y, 0, 0) >= 0;
      }
  } else {
    // One row per strip matches the one-scanline-at-a-time writes below.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    for (uint32_t y = 0; y < spec.height; ++y)
      ok = ok && TIFFWriteScanline(tif, const_cast<uint8_t*>(bytes.data() + y * row), y, 0) >= 0;
  }
  // The file is closed on failure too, and the failure still comes back as false.
  TIFFClose(tif);
  return ok;
}

template <typename T>
std::vector<uint8_t> dem_bytes(const std::vector<T>& values) {
  // The values' bytes are copied in host order, which is the native order write_dem expects.
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// A width x height f32 DEM rising from `low` along the rows.
inline bool write_ramp_dem(const std::filesystem::path& path, uint32_t width, uint32_t height, float low,
                           float step) {
  // Each value depends only on its row y. With low 10 and step 2, rows 0, 1 and 2 hold 10, 12 and
  // 14.
  std::vector<float> v(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) v[size_t{y} * width + x] = low + step * static_cast<float>(y);
  // The DemSpec defaults give single-sample f32 strips, so only the size is set here.
  return write_dem(path, {.width = width, .height = height}, dem_bytes(v));
}

}  // namespace mervane::viewer
