#pragma once
// Sources of tile contents for the asynchronous loaders: image files named by
// a path template, or closed-form synthetic terrain. A reader holds only what
// it was built with and is shared read-only by every worker of a loader.
//
//   auto reader = make_height_file_reader("tiles/{lod}/{x}_{y}.png", 100.0f, -50.0f);
//   auto tile = reader->read_tile(bounds, 1000, 1000, {3, 5, 2}, 64, 64);
//   if (!tile) ... tile.error() says why the file gave no tile
//
// Heights are width x height f32 samples, overlays width x height RGBA8
// pixels, row-major with row 0 first. A file of another size is resampled
// with a tent filter.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "terrain/tiling/tile_id.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

template <class Sample>
class TileReader {
 public:
  virtual ~TileReader() = default;
  // `bounds` is min x, min y, max x, max y; only the minimum corner is read.
  // An error means the tile could not be read (missing file, unsupported
  // extension, decoding failure).
  virtual Result<std::vector<Sample>, std::string> read_tile(const std::array<float, 4>& bounds, float extent_x,
                                                             float extent_y, const TileId& id, uint32_t width,
                                                             uint32_t height) const = 0;
};

using HeightReader = TileReader<float>;
using OverlayReader = TileReader<uint8_t>;

// "{lod}", then "{x}", then "{y}" replaced by the decimal numbers.
std::string tile_path(const std::string& path_template, const TileId& id);

// Heights v / 65535 x scale + offset from the Rec. 709 luma of the image at
// 16 bits (8-bit samples count as v x 257).
std::shared_ptr<const HeightReader> make_height_file_reader(std::string path_template, float scale, float offset);
// RGBA8 as stored (grey to R, G and B; a missing alpha is 255).
std::shared_ptr<const OverlayReader> make_overlay_file_reader(std::string path_template);

// 10 sin(0.1 wx) + 10 cos(0.1 wy) over the tile rectangle, edges included.
std::shared_ptr<const HeightReader> make_height_synth_reader();
// R, G, B from sines of the world position, A = 255.
std::shared_ptr<const OverlayReader> make_overlay_synth_reader();

}  // namespace mervane::terrain
