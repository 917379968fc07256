/*
 * Keeps the tile map, the recency list and the tracker reservations in step: each cached id sits
 * once in lru_ and once in tiles_, and only erase and clear release reservations.
 */
#include "terrain/tiling/tile_cache.hpp"

#include "core/memory_tracker.hpp"

namespace mervane::terrain {

void TileCache::erase(std::unordered_map<TileId, Entry, TileIdHash>::iterator it) {
  const uint64_t size = it->second.tile.size_bytes;
  lru_.erase(it->second.position);
  tiles_.erase(it);
  memory_usage_bytes_ -= size;
  global_memory_tracker().release_buffer(size);
}

Result<void, std::string> TileCache::insert(TileData tile) {
  if (auto reserved = global_memory_tracker().reserve_buffer(tile.size_bytes); !reserved) return reserved;
  if (auto old = tiles_.find(tile.id); old != tiles_.end()) erase(old);
  while (!tiles_.empty() && tiles_.size() >= capacity_) erase(tiles_.find(lru_.front()));
  memory_usage_bytes_ += tile.size_bytes;
  const TileId id = tile.id;
  auto position = lru_.insert(lru_.end(), id);
  tiles_.emplace(id, Entry{std::move(tile), position});
  return {};
}

const TileData* TileCache::get(const TileId& id) {
  auto it = tiles_.find(id);
  if (it == tiles_.end()) return nullptr;
  // splice moves the node to the back without invalidating the iterator held in the entry.
  lru_.splice(lru_.end(), lru_, it->second.position);
  return &it->second.tile;
}

void TileCache::clear() {
  GlobalMemoryTracker& tracker = global_memory_tracker();
  for (const auto& [id, entry] : tiles_) tracker.release_buffer(entry.tile.size_bytes);
  tiles_ = {};
  lru_ = {};
  memory_usage_bytes_ = 0;
}

}  // namespace mervane::terrain
