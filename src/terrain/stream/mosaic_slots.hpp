#pragma once
// The slot bookkeeping of a tile mosaic (a texture divided into tiles_x x
// tiles_y square slots): tile -> slot map, least-recently-used order and
// eviction, and the row padding of texture writes. No GPU work here.
//
//   MosaicSlots m{.tile_px = 64, .tiles_x = 2, .tiles_y = 2};
//   auto slot = assign_slot(m, id, MosaicKind::Height);   // free slot, else the LRU victim's
//   touch_slot(m, id);                                     // most recently used
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "terrain/tiling/tile_id.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

// The largest mosaic side in texels (the tiled renderer's texture limit).
inline constexpr uint64_t kMaxMosaicSide = 2048;

struct Slot {
  uint32_t sx = 0;
  uint32_t sy = 0;
  friend bool operator==(const Slot&, const Slot&) = default;
};

enum class MosaicKind { Height, Overlay };

struct MosaicSlots {
  uint32_t tile_px = 0;
  uint32_t tiles_x = 0;
  uint32_t tiles_y = 0;
  // Height mosaics only: every tile has this lod and sits in slot (x, y);
  // the map and the queue then stay empty.
  std::optional<uint32_t> fixed_lod;
  std::deque<TileId> lru;  // front: least recently used
  std::unordered_map<TileId, Slot, TileIdHash> slots;
};

// "tile_px, tiles_x and tiles_y must be at least 1 and tile_px x tiles at
// most 2048, got <p>, <x>x<y>".
Result<void, std::string> check_mosaic_size(uint32_t tile_px, uint32_t tiles_x, uint32_t tiles_y);

// The slot for `id`: its fixed slot, its current one, the first free one
// (rows first), else the least recently used tile's. Messages: "fixed_lod=<f>
// mismatch for tile id.lod=<l>", "tile id out of mosaic bounds", "No free
// slot found" (overlay), "No slots to evict", "No slots and empty LRU". A new
// tile joins the back of the LRU queue; a resident one keeps its place.
Result<Slot, std::string> assign_slot(MosaicSlots& mosaic, const TileId& id, MosaicKind kind);

// Moves `id` to the back of the LRU queue (appending it when absent).
void touch_slot(MosaicSlots& mosaic, const TileId& id);

// `rows` rows of `row_bytes` from `src` into rows of `padded_row_bytes`, the
// padding zero. Equal sizes copy the whole rows `src` holds, at most `rows`.
std::vector<uint8_t> copy_rows_chunked(std::span<const uint8_t> src, size_t row_bytes, size_t padded_row_bytes,
                                       size_t rows);

// Heights as 4-byte texels: f32 as is, or (half(h), half(0)) pairs.
std::vector<uint8_t> height_texels(std::span<const float> samples, bool half_pairs);

}  // namespace mervane::terrain
