/*
 * Keeps the mapping from tile ids to mosaic slots. The map holds which slot each tile uses, and
 * the lru list runs from least to most recently used. assign_slot picks a slot in this order: a
 * fixed-lod direct slot, the tile's existing slot, the first free cell, or the slot evicted from
 * the LRU front. touch_slot refreshes a tile's LRU position. Two helpers prepare texel bytes: one
 * pads rows and one converts heights.
 */
#include "terrain/stream/mosaic_slots.hpp"

#include <algorithm>
#include <cstring>

#include "util/half.hpp"

namespace mervane::terrain {
namespace {

// Scans cells row by row and checks each against every map entry, so the cost grows with cells
// times entries. With (0, 0) and (1, 0) taken in a 4 x 4 grid, it returns (2, 0).
std::optional<Slot> first_free(const MosaicSlots& m) {
  for (uint32_t sy = 0; sy < m.tiles_y; ++sy)
    for (uint32_t sx = 0; sx < m.tiles_x; ++sx) {
      const Slot s{sx, sy};
      const bool used = std::any_of(m.slots.begin(), m.slots.end(), [&](const auto& e) { return e.second == s; });
      if (!used) return s;
    }
  return std::nullopt;
}

// Takes any entry of the map away and returns its slot.
std::optional<Slot> take_any(MosaicSlots& m) {
  if (m.slots.empty()) return std::nullopt;
  // The entry taken is simply the first in the map's iteration order, not one chosen by use.
  auto it = m.slots.begin();
  const Slot s = it->second;
  m.slots.erase(it);
  return s;
}

}  // namespace

Result<void, std::string> check_mosaic_size(uint32_t tile_px, uint32_t tiles_x, uint32_t tiles_y) {
  // The product is computed in 64 bits so it cannot wrap. For example, tile_px 64 with tiles 4 x 8
  // gives 512, which must not exceed kMaxMosaicSide.
  const uint64_t widest = uint64_t(tile_px) * std::max(tiles_x, tiles_y);
  if (tile_px == 0 || tiles_x == 0 || tiles_y == 0 || widest > kMaxMosaicSide)
    return "tile_px, tiles_x and tiles_y must be at least 1 and tile_px x tiles at most " +
           std::to_string(kMaxMosaicSide) + ", got " + std::to_string(tile_px) + ", " + std::to_string(tiles_x) +
           "x" + std::to_string(tiles_y);
  return {};
}

Result<Slot, std::string> assign_slot(MosaicSlots& m, const TileId& id, MosaicKind kind) {
  // Fixed-lod height mosaics map a tile straight to the slot at its own x, y, leaving the map and
  // LRU untouched.
  if (kind == MosaicKind::Height && m.fixed_lod) {
    if (id.lod != *m.fixed_lod)
      return "fixed_lod=" + std::to_string(*m.fixed_lod) + " mismatch for tile id.lod=" + std::to_string(id.lod);
    if (id.x >= m.tiles_x || id.y >= m.tiles_y) return std::string("tile id out of mosaic bounds");
    return Slot{id.x, id.y};
  }
  // An id that already has a slot keeps it; this branch does not reorder the LRU.
  if (auto it = m.slots.find(id); it != m.slots.end()) return it->second;
  if (m.slots.size() < uint64_t(m.tiles_x) * m.tiles_y && m.tiles_x != 0) {
    if (std::optional<Slot> free = first_free(m)) {
      m.slots.emplace(id, *free);
      m.lru.push_back(id);
      return *free;
    }
    // The count says space remains but the scan found none: overlay fails here, while height falls
    // through to eviction.
    if (kind == MosaicKind::Overlay) return std::string("No free slot found");
  }
  std::optional<Slot> slot;
  if (!m.lru.empty()) {
    // The LRU front, the tile least recently assigned or touched, is evicted and its slot goes to
    // the new id.
    const TileId victim = m.lru.front();
    m.lru.pop_front();
    if (auto it = m.slots.find(victim); it != m.slots.end()) {
      slot = it->second;
      m.slots.erase(it);
    } else {
      // If the front id has no map entry, an arbitrary entry is evicted instead.
      slot = take_any(m);
    }
    if (!slot) return std::string("No slots to evict");
  } else {
    slot = take_any(m);
    if (!slot) return std::string("No slots and empty LRU");
  }
  m.slots.emplace(id, *slot);
  m.lru.push_back(id);
  return *slot;
}

void touch_slot(MosaicSlots& m, const TileId& id) {
  // Removes every copy of the id and appends one, so the back is the most recently used; an absent
  // id is simply added.
  m.lru.erase(std::remove(m.lru.begin(), m.lru.end(), id), m.lru.end());
  m.lru.push_back(id);
}

std::vector<uint8_t> copy_rows_chunked(std::span<const uint8_t> src, size_t row_bytes, size_t padded_row_bytes,
                                       size_t rows) {
  std::vector<uint8_t> out(padded_row_bytes * rows, 0);
  if (row_bytes == padded_row_bytes) {
    // Equal pitch: copies as many whole rows as src holds, up to rows. The row_bytes 0 check
    // avoids a division by zero.
    const size_t whole = row_bytes == 0 ? 0 : std::min(rows, src.size() / row_bytes);
    if (whole) std::memcpy(out.data(), src.data(), whole * row_bytes);
    return out;
  }
  const size_t width = std::min(row_bytes, padded_row_bytes);
  // Each row goes to its padded offset, stopping at the first row src does not fully hold. With
  // rows of 192 bytes, a pitch of 256 and 384 source bytes, this fills bytes 0-191 and 256-447;
  // the rest stays zero.
  for (size_t i = 0; i < rows && (i + 1) * row_bytes <= src.size(); ++i)
    std::memcpy(out.data() + i * padded_row_bytes, src.data() + i * row_bytes, width);
  return out;
}

std::vector<uint8_t> height_texels(std::span<const float> samples, bool half_pairs) {
  // Output is 4 bytes per sample in either mode.
  std::vector<uint8_t> out(samples.size() * 4);
  if (!half_pairs) {
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
  }
  for (size_t i = 0; i < samples.size(); ++i) {
    // The half-precision value fills the first channel of each RG16 pair, and the second channel
    // is 0.
    const uint16_t pair[2] = {float_to_half_ieee(samples[i]), 0};
    std::memcpy(out.data() + i * 4, pair, 4);
  }
  return out;
}

}  // namespace mervane::terrain
