#pragma once
// Asynchronous tile loaders: one dispatcher and pool_size worker threads fed
// through a bounded request channel, results on an unbounded channel.
//
//   auto loader = TileLoader<float>::spawn({.bounds = b, .tile_resolution = 64, .max_in_flight = 32,
//                                           .pool_size = 4}, make_height_synth_reader(), CoalescePolicy::Coarse);
//   if (!loader) ... the thread could not be started
//   (*loader)->request({2, 1, 1});                 // never blocks
//   while (auto tile = (*loader)->try_take())      // never blocks
//     if ((*loader)->settle(*tile)) use(*tile);
//
// Threads own only shared state, so destroying the loader returns at once:
// the dispatcher stops when the request channel closes, workers finish what
// was queued to them and drop the results. A child made by fork() has none of
// the threads, which may have held the channels' locks at that moment: there
// the loader is leaked instead of destroyed (ForkLocalPtr), and its owner must
// not call it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "terrain/stream/tile_reader.hpp"
#include "util/channel.hpp"
#include "util/error.hpp"
#include "util/fork_epoch.hpp"

namespace mervane::terrain {

enum class CoalescePolicy { Coarse, Fine };

// "coarse" or "fine", exactly; else "Invalid coalesce_policy '<p>'. Expected
// 'coarse' or 'fine'".
Result<CoalescePolicy, std::string> parse_coalesce_policy(std::string_view text);

// A finished tile. A failed read carries the reason and no data.
template <class Sample>
struct LoadedTile {
  std::vector<Sample> data;
  uint64_t byte_size = 0;
  TileId id;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<std::string> failure;
};

struct LoaderConfig {
  std::array<float, 4> bounds{};  // min x, min y, max x, max y
  float extent_x = 1000.0f;
  float extent_y = 1000.0f;
  uint32_t tile_resolution = 64;
  uint64_t max_in_flight = 32;  // at least 1
  uint64_t pool_size = 4;       // at least 1
};

// requests, enqueued, coalesced, cancellations, dropped, delivered.
using LoaderCounters = std::array<uint64_t, 6>;

struct LoaderStats {
  uint64_t in_flight = 0;
  uint64_t max_in_flight = 0;
  uint64_t pool_size = 0;
};

template <class Sample>
class TileLoader {
 public:
  using Tile = LoadedTile<Sample>;

  static Result<ForkLocalPtr<TileLoader>, std::string> spawn(
      const LoaderConfig& config, std::shared_ptr<const TileReader<Sample>> reader, CoalescePolicy policy);
  TileLoader(const TileLoader&) = delete;
  TileLoader& operator=(const TileLoader&) = delete;

  // True when the tile went onto the request channel. Refused: a tile
  // overlapping one in flight (coalesced), the tile itself in flight, the
  // in-flight set full, the channel full (dropped).
  bool request(const TileId& id);
  // The next finished tile, without waiting.
  std::optional<Tile> try_take();
  // Takes the tile out of flight; true when it is to be used (not cancelled,
  // not failed). A failed read is logged and may be requested again.
  bool settle(const Tile& tile);
  // Moves the listed tiles that are in flight to the cancelled set.
  void cancel(const std::vector<TileId>& ids);
  // Like cancel, without counting the moves.
  void cancel_uncounted(const std::vector<TileId>& ids);

  LoaderStats stats() const;
  LoaderCounters counters() const;

 private:
  TileLoader(const LoaderConfig& config, CoalescePolicy policy) : config_(config), policy_(policy) {}
  uint64_t move_to_cancelled(const std::vector<TileId>& ids);

  LoaderConfig config_;
  CoalescePolicy policy_;
  Sender<TileId> requests_;
  Receiver<Tile> results_;
  std::vector<Sender<TileId>> worker_senders_;

  mutable std::mutex in_flight_mutex_;  // taken before cancelled_mutex_
  std::unordered_set<TileId, TileIdHash> in_flight_;
  std::mutex cancelled_mutex_;
  std::unordered_set<TileId, TileIdHash> cancelled_;

  std::atomic<uint64_t> requests_count_{0}, enqueued_{0}, coalesced_{0}, cancellations_{0}, dropped_{0},
      delivered_{0};
};

using HeightLoader = TileLoader<float>;
using OverlayLoader = TileLoader<uint8_t>;

}  // namespace mervane::terrain
