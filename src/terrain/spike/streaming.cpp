// TerrainSpike: streaming tiles into the height and overlay mosaics.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/memory_tracker.hpp"
#include "gpu/fork_guard.hpp"
#include "gpu/resources.hpp"
#include "terrain/spike/streaming.hpp"

namespace mervane::terrain {
namespace {

using TileSet = std::unordered_set<TileId, TileIdHash>;

// Rejects any lod above kMaxTileLod with the message quoted in streaming.hpp.
Result<void, std::string> check_lod(uint32_t lod) {
  if (lod > kMaxTileLod) return "lod must be at most " + std::to_string(kMaxTileLod) + ", got " + std::to_string(lod);
  return {};
}

// tiles_at_lod, stably sorted by ground distance to the tile centres.
std::vector<TileId> selection(const TilingSystem& t, const TileCamera& camera, uint32_t lod) {
  std::vector<TileId> v = tiles_at_lod(t.geometry, camera, lod);
  // n is 2^lod, the number of tiles along each side at this lod.
  const float n = std::ldexp(1.0f, static_cast<int>(lod));
  std::vector<std::pair<float, TileId>> keyed;
  keyed.reserve(v.size());
  for (const TileId& id : v) {
    // Ground centre of the tile: with bounds[0] = 0, ext_x = 1000 and lod 2 (n = 4), tile x = 1
    // spans 250..500, giving cx = 375.
    const float cx = t.bounds[0] + (static_cast<float>(id.x) + 0.5f) * t.geometry.ext_x / n;
    const float cy = t.bounds[1] + (static_cast<float>(id.y) + 0.5f) * t.geometry.ext_y / n;
    // Uses the camera's first and third position components against the tile's ground x and y, so
    // camera height does not change the order.
    keyed.push_back({std::hypot(camera.position[0] - cx, camera.position[2] - cy), id});
  }
  // NaN distances compare as equal to everything: keep their place.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < v.size(); ++i) v[i] = keyed[i].second;
  return v;
}

// Tiles selected on the previous call but not on this one are moved to the loader's cancelled set,
// so settle discards their results. counted chooses whether the cancellation counter grows.
template <class Loader>
void cancel_left(Loader& loader, const std::vector<TileId>& prev, const TileSet& now, bool counted) {
  std::vector<TileId> gone;
  for (const TileId& id : prev)
    if (!now.count(id)) gone.push_back(id);
  if (gone.empty()) return;
  counted ? loader.cancel(gone) : loader.cancel_uncounted(gone);
}

// Edge neighbours of the selected tiles, nearest first, within the free
// in-flight capacity; `skip` rules out the ones not to ask for.
template <class Loader, class Skip>
void prefetch(Loader& loader, const std::vector<TileId>& v, const TileSet& in_v, Skip&& skip) {
  const LoaderStats st = loader.stats();
  // Free capacity is read once, up front; a full in-flight set prefetches nothing.
  if (st.max_in_flight <= st.in_flight) return;
  uint64_t capacity = st.max_in_flight - st.in_flight;
  for (const TileId& t : v) {
    if (capacity == 0) break;
    const uint64_t side = uint64_t(1) << t.lod;
    // At x = 0 or y = 0 the lower neighbour clamps to the tile itself, which is in in_v and gets
    // skipped below.
    const TileId around[4] = {{t.lod, t.x ? t.x - 1 : 0, t.y},
                              {t.lod, t.x + 1, t.y},
                              {t.lod, t.x, t.y ? t.y - 1 : 0},
                              {t.lod, t.x, t.y + 1}};
    for (const TileId& n : around) {
      if (capacity == 0) break;
      // side = 2^lod rules out upper neighbours past the edge of the grid.
      if (n.x >= side || n.y >= side || in_v.count(n) || skip(n)) continue;
      // Capacity drops only when the loader accepts, so a coalesced or duplicate refusal leaves
      // room for the next neighbour.
      if (loader.request(n)) --capacity;
    }
  }
}

}  // namespace

Result<std::vector<TileId>, std::string> stream_height_tiles(TerrainSpike& s, const StreamRequest& r) {
  gpu::check_not_forked();  // before the loader, whose threads stayed in the parent
  if (!s.tiling) return std::string(kNoTiling);
  if (!s.height_mosaic) return std::string(kNoHeightMosaic);
  if (auto ok = check_lod(r.lod); !ok) return std::move(ok).error();
  TilingSystem& tiling = *s.tiling;
  HeightMosaic& mosaic = *s.height_mosaic;
  // The loader is optional; without one, missing tiles are made synchronously by
  // load_synthetic_tile.
  HeightLoader* loader = s.height_loader.get();
  WGPUDevice dev = s.device.get();
  WGPUQueue queue = s.queue.get();

  const std::vector<TileId> v = selection(tiling, r.camera, r.lod);
  const TileSet in_v(v.begin(), v.end());
  if (loader) cancel_left(*loader, s.prev_visible_height, in_v, true);

  auto resident = [&](const TileId& id) { return mosaic.slots.slots.count(id) != 0; };
  uint64_t uploads = 0;
  for (const TileId& t : v) {
    // Resident tiles are never rewritten; only their LRU position is refreshed.
    if (resident(t)) {
      touch_slot(mosaic.slots, t);
      continue;
    }
    // A tile missing from the cache is either made now or requested; the loader may refuse the
    // request without an error.
    if (!tiling.cache.get(t)) {
      if (!loader) {
        if (auto ok = load_synthetic_tile(tiling, t); !ok) return std::move(ok).error();
      } else {
        loader->request(t);
      }
    }
    // Only cached tiles are written, at most max_uploads per call. A tile requested just now is
    // usually not cached yet and is picked up on a later call.
    if (uploads < r.max_uploads && tiling.cache.contains(t)) {
      const TileData& tile = *tiling.cache.get(t);
      if (tile.samples.size() != uint64_t(tile.width) * tile.height)
        return std::string("Tile height buffer size mismatch");
      if (auto slot = write_height_tile(mosaic, dev, queue, t, tile.samples); !slot) return std::move(slot).error();
      ++uploads;
    }
    if (resident(t)) touch_slot(mosaic.slots, t);
  }

  if (loader) {
    std::vector<HeightLoader::Tile> kept;
    // uploads never exceeds max_uploads, so left cannot underflow. For example, max_uploads 8 with
    // 3 writes above takes at most 5 finished loads.
    for (uint64_t left = r.max_uploads - uploads; left > 0; --left) {
      std::optional<HeightLoader::Tile> tile = loader->try_take();
      if (!tile) break;
      if (loader->settle(*tile)) kept.push_back(std::move(*tile));
    }
    for (HeightLoader::Tile& tile : kept) {
      const TileId id = tile.id;
      (void)tiling.cache.insert({id, tile.width, tile.height, std::move(tile.data), tile.byte_size});
      // A tile is written only while budget remains, it is still selected, and it has no slot yet.
      if (uploads >= r.max_uploads || !in_v.count(id) || resident(id)) continue;
      const TileData* cached = tiling.cache.get(id);
      if (!cached || cached->samples.size() != uint64_t(cached->width) * cached->height) continue;
      if (auto slot = write_height_tile(mosaic, dev, queue, id, cached->samples); !slot)
        return std::move(slot).error();
      touch_slot(mosaic.slots, id);
      ++uploads;
    }
    // Neighbours that are already resident or cached need no load.
    prefetch(*loader, v, in_v,
             [&](const TileId& n) { return resident(n) || tiling.cache.get(n) != nullptr; });
  }

  // The page table is rewritten from the slot map on every call where it exists, even with no
  // uploads.
  if (s.page_table) write_page_table(*s.page_table, queue, mosaic.slots);
  // Queue writes are staged until a submit: without a frame between calls
  // they would pile up.
  if (uploads > 0 || s.page_table) gpu::submit_pending_writes(dev, queue);

  // The check runs after submitting. An error here leaves prev_visible_height at the last
  // successful selection, so the next call cancels relative to that.
  const MemoryMetrics m = global_memory_tracker().metrics();
  if (m.host_visible_bytes > m.limit_bytes)
    return "Host-visible memory budget exceeded: " + std::to_string(m.host_visible_bytes) + " / " +
           std::to_string(m.limit_bytes) + " bytes";
  s.prev_visible_height = v;
  return v;
}

Result<std::vector<TileId>, std::string> stream_overlay_tiles(TerrainSpike& s, const StreamRequest& r) {
  gpu::check_not_forked();
  if (!s.tiling) return std::string(kNoTiling);
  if (!s.overlay_mosaic) return std::string("Overlay mosaic not enabled. Call enable_overlay_mosaic() first.");
  if (!s.overlay_loader)
    return std::string("Async overlay loader not enabled. Call enable_async_overlay_loader() first.");
  if (auto ok = check_lod(r.lod); !ok) return std::move(ok).error();
  OverlayMosaic& mosaic = *s.overlay_mosaic;
  OverlayLoader& loader = *s.overlay_loader;

  const std::vector<TileId> v = selection(*s.tiling, r.camera, r.lod);
  const TileSet in_v(v.begin(), v.end());
  cancel_left(loader, s.prev_visible_overlay, in_v, false);

  auto resident = [&](const TileId& id) { return mosaic.slots.slots.count(id) != 0; };
  // Overlay tiles have no cache, so every selected tile without a slot is requested on each call;
  // the loader refuses ids already in flight.
  for (const TileId& t : v) {
    if (resident(t))
      touch_slot(mosaic.slots, t);
    else
      loader.request(t);
  }

  std::vector<OverlayLoader::Tile> kept;
  for (uint64_t left = r.max_uploads; left > 0; --left) {
    std::optional<OverlayLoader::Tile> tile = loader.try_take();
    if (!tile) break;
    if (loader.settle(*tile)) kept.push_back(std::move(*tile));
  }
  uint64_t uploads = 0;
  // Kept tiles that are not written here, because they are no longer selected or already resident,
  // are dropped and must be loaded again.
  for (const OverlayLoader::Tile& tile : kept) {
    if (uploads >= r.max_uploads || !in_v.count(tile.id) || resident(tile.id)) continue;
    if (auto slot = write_overlay_tile(mosaic, s.device.get(), s.queue.get(), tile.id, tile.data); !slot)
      return std::move(slot).error();
    touch_slot(mosaic.slots, tile.id);
    ++uploads;
  }
  // Only resident neighbours are skipped, since the overlay has no cache.
  prefetch(loader, v, in_v, resident);
  if (uploads > 0) gpu::submit_pending_writes(s.device.get(), s.queue.get());

  s.prev_visible_overlay = v;
  return v;
}

}  // namespace mervane::terrain
