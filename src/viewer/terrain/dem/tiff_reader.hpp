#pragma once
// The first image of a TIFF or BigTIFF file (strips or tiles, either byte
// order, one sample per pixel, any of the ten integer and float sample
// types) decoded into f32 heights, rows top to bottom.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace mervane::viewer::terrain_scene {

struct DemRaster {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> heights;  // width x height, converted, not yet cleaned
  // The GeoTIFF pixel size in metres, the mean of its two sides: from
  // ModelPixelScale (tag 33550), degrees of a geographic model (GeoKey 1024 =
  // 2) converted at the latitude of the first ModelTiepoint (tag 33922).
  // None without georeferencing or with a size outside 1 mm to 1000 km.
  std::optional<double> pixel_size_m;
};

// Errors are the system's text for the file, else the codec's message, else
// our own for a raster we refuse: more than one sample per pixel
// ("raster has N samples per pixel; one is needed") or a side above
// `max_side` (checked before any sample buffer is allocated).
Result<DemRaster, std::string> read_dem_tiff(const std::string& path, uint32_t max_side);

}  // namespace mervane::viewer::terrain_scene
