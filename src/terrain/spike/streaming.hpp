#pragma once
// Tile streaming on a TerrainSpike: loaders, mosaics, the page table and the
// two calls that keep the mosaics filled for a camera.
//
//   enable_height_mosaic(spike, 64, 4, 4, std::nullopt, true);
//   auto tiles = stream_height_tiles(spike, camera, 2, 8);   // nearest first
//
// Errors are the texts Python raises as RuntimeError. The loader and
// streaming calls throw gpu::ForkedProcessError in a child forked after GPU
// use: the loaders' threads stayed in the parent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terrain/spike/spike.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

inline constexpr const char* kNoTiling = "Tiling system not enabled. Call enable_tiling() first.";
inline constexpr const char* kNoHeightMosaic = "Height mosaic not enabled. Call enable_height_mosaic() first.";

struct LoaderRequest {
  uint32_t tile_resolution = 64;  // 0 counts as 1, as do the two below
  uint64_t max_in_flight = 32;
  uint64_t pool_size = 4;
  std::optional<std::string> path_template;  // none: synthetic tiles
  float scale = 1.0f;                        // heights only
  float offset = 0.0f;
  std::string policy = "coarse";
};

// The tiling check, then the policy; the new loader runs before the old one
// is dropped, and a failure keeps the old one.
Result<void, std::string> enable_height_loader(TerrainSpike& spike, const LoaderRequest& request);
Result<void, std::string> enable_overlay_loader(TerrainSpike& spike, const LoaderRequest& request);

// Sizes are checked first (check_mosaic_size); nothing changes on an error.
// A change of filtering rebuilds the pipeline and its bind groups.
Result<void, std::string> enable_height_mosaic(TerrainSpike& spike, uint32_t tile_px, uint32_t tiles_x,
                                               uint32_t tiles_y, std::optional<uint32_t> fixed_lod,
                                               bool filter_linear);
// Creates the overlay compositor on first use and turns its overlay on.
Result<void, std::string> enable_overlay_mosaic(TerrainSpike& spike, uint32_t tile_px, uint32_t tiles_x,
                                                uint32_t tiles_y, bool srgb, bool filter_linear);
Result<void, std::string> enable_page_table(TerrainSpike& spike);

struct StreamRequest {
  TileCamera camera;
  uint32_t lod = 0;  // at most 30: "lod must be at most 30, got <n>"
  uint64_t max_uploads = 8;
};

// The selected tiles of `lod`, nearest first. Writes at most max_uploads
// tiles, takes finished loads without waiting and prefetches neighbours.
Result<std::vector<TileId>, std::string> stream_height_tiles(TerrainSpike& spike, const StreamRequest& request);
Result<std::vector<TileId>, std::string> stream_overlay_tiles(TerrainSpike& spike, const StreamRequest& request);

}  // namespace mervane::terrain
