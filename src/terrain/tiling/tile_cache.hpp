#pragma once
// An LRU cache of loaded height tiles. Every cached tile holds a host-visible
// reservation of its size_bytes in the process-wide memory tracker.
//
//   TileCache cache(4);
//   if (auto ok = cache.insert(std::move(tile)); !ok) ... ok.error() is the budget message
//   if (const TileData* t = cache.get(id)) ...   // a hit becomes most recent
//   cache.contains(id);                          // recency unchanged
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "terrain/tiling/tile_id.hpp"
#include "util/error.hpp"

namespace mervane::terrain {

struct TileData {
  TileId id;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> samples;  // row-major, width x height
  uint64_t size_bytes = 0;     // counted in the tracker
};

class TileCache {
 public:
  // A capacity of 0 behaves as 1.
  explicit TileCache(uint64_t capacity) : capacity_(capacity) {}
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;
  ~TileCache() { clear(); }

  // Reserves size_bytes in the tracker first: a refusal ("Memory budget
  // exceeded: ...") drops the tile and changes nothing, and nothing is evicted
  // to make room. Then a cached tile of the same id is replaced, least
  // recently used tiles are evicted down to the capacity, and the tile becomes
  // the most recently used.
  Result<void, std::string> insert(TileData tile);
  const TileData* get(const TileId& id);
  bool contains(const TileId& id) const { return tiles_.count(id) != 0; }
  // Releases every tile from the tracker.
  void clear();

  uint64_t capacity() const { return capacity_; }
  uint64_t size() const { return tiles_.size(); }
  uint64_t memory_usage_bytes() const { return memory_usage_bytes_; }
  // Least recently used first.
  std::vector<TileId> recency() const { return {lru_.begin(), lru_.end()}; }

 private:
  struct Entry {
    TileData tile;
    std::list<TileId>::iterator position;
  };
  void erase(std::unordered_map<TileId, Entry, TileIdHash>::iterator it);

  std::list<TileId> lru_;  // front: least recently used
  std::unordered_map<TileId, Entry, TileIdHash> tiles_;
  uint64_t capacity_;
  uint64_t memory_usage_bytes_ = 0;
};

}  // namespace mervane::terrain
