/*
 * Runs asynchronous tile loading on detached threads. spawn starts pool_size workers and one
 * dispatcher, joined by channels. request admits a tile to the in-flight set under the coalesce
 * policy and sends it to the dispatcher, which deals requests round-robin to the workers. Each
 * worker reads its tile through the shared reader and sends a LoadedTile back. try_take polls for
 * finished tiles and settle takes each one out of flight, dropping it if it was cancelled or
 * failed. Two mutexes guard the in-flight and cancelled sets, always taken in-flight first, and
 * the counters are atomics.
 */
#include "terrain/stream/loader.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "util/log.hpp"

namespace mervane::terrain {
namespace {

constexpr std::string_view kLogTarget = "mervane::terrain::tiles";

bool is_descendant(const TileId& t, const TileId& of) {
  // Only a strictly finer tile can be a descendant; the same lod or a coarser one gives false.
  if (t.lod <= of.lod) return false;
  const uint32_t d = t.lod - of.lod;
  // At a lod gap of 32 or more, every coordinate is treated as reducing to 0, so only the (0, 0)
  // tile counts as the ancestor; no shift is done.
  if (d >= 32) return of.x == 0 && of.y == 0;
  // Shifting by the lod gap maps the tile to the coarser tile that covers it: t = (3, 5, 6) and of
  // = (1, 1, 1) give d = 2, 5 >> 2 = 1 and 6 >> 2 = 1, so the result is true.
  return (t.x >> d) == of.x && (t.y >> d) == of.y;
}

// Ancestors from lod - 1 down to 0.
std::vector<TileId> ancestors(const TileId& id) {
  std::vector<TileId> out;
  // `l-- > 0` runs l from lod - 1 down to 0 and yields nothing at lod 0; for example (2, 3, 1)
  // gives (1, 1, 0), then (0, 0, 0).
  for (uint32_t l = id.lod; l-- > 0;) {
    const uint32_t d = id.lod - l;
    out.push_back({l, d >= 32 ? 0 : id.x >> d, d >= 32 ? 0 : id.y >> d});
  }
  return out;
}

template <class Sample>
void run_worker(Receiver<TileId> in, Sender<LoadedTile<Sample>> out,
                std::shared_ptr<const TileReader<Sample>> reader, LoaderConfig config) {
  // Runs until recv returns no id, reading each tile as a square with tile_resolution samples per
  // side.
  while (std::optional<TileId> id = in.recv()) {
    const uint32_t n = config.tile_resolution;
    LoadedTile<Sample> tile{{}, 0, *id, n, n, std::nullopt};
    // An exception must not leave the thread (that would end the process):
    // a tile too large to allocate is a failed read.
    try {
      auto read = reader->read_tile(config.bounds, config.extent_x, config.extent_y, *id, n, n);
      if (read) {
        tile.data = std::move(read).value();
        // byte_size counts sample bytes: a 64 x 64 float tile gives 16384.
        tile.byte_size = tile.data.size() * sizeof(Sample);
      } else {
        tile.failure = std::move(read).error();
      }
    } catch (const std::exception& e) {
      tile.data.clear();
      tile.failure = std::string("cannot read the tile: ") + e.what();
    }
    out.send(std::move(tile));  // dropped when the loader is gone
  }
}

void run_dispatcher(Receiver<TileId> in, std::vector<Sender<TileId>> workers) {
  // spawn makes pool_size at least 1, so the modulo never divides by zero. When recv returns
  // nothing, the loop ends and this copy of the worker senders is dropped.
  uint64_t k = 0;
  while (std::optional<TileId> id = in.recv()) workers[k++ % workers.size()].send(*id);
}

}  // namespace

Result<CoalescePolicy, std::string> parse_coalesce_policy(std::string_view text) {
  if (text == "coarse") return CoalescePolicy::Coarse;
  if (text == "fine") return CoalescePolicy::Fine;
  return "Invalid coalesce_policy '" + std::string(text) + "'. Expected 'coarse' or 'fine'";
}

template <class Sample>
Result<ForkLocalPtr<TileLoader<Sample>>, std::string> TileLoader<Sample>::spawn(
    const LoaderConfig& config, std::shared_ptr<const TileReader<Sample>> reader, CoalescePolicy policy) {
  ForkLocalPtr<TileLoader> loader(new TileLoader(config, policy));
  // Both sizes are clamped to at least 1 before the request channel is sized and the threads
  // start.
  loader->config_.max_in_flight = std::max<uint64_t>(config.max_in_flight, 1);
  loader->config_.pool_size = std::max<uint64_t>(config.pool_size, 1);
  auto [request_tx, request_rx] = make_channel<TileId>(loader->config_.max_in_flight);
  auto [result_tx, result_rx] = make_channel<Tile>();
  try {
    for (uint64_t i = 0; i < loader->config_.pool_size; ++i) {
      auto [tx, rx] = make_channel<TileId>();
      // Each worker gets its own request channel, a copy of the result sender, the shared reader
      // and a copy of the clamped config.
      std::thread(run_worker<Sample>, std::move(rx), result_tx, reader, loader->config_).detach();
      loader->worker_senders_.push_back(std::move(tx));
    }
    // The dispatcher gets a copy of the worker senders, and the loader keeps its own.
    std::thread(run_dispatcher, std::move(request_rx), loader->worker_senders_).detach();
  } catch (const std::system_error& e) {
    return std::string("cannot start a tile loader thread: ") + e.what();
  }
  // The loader's request and result ends are set only after every thread has started.
  loader->requests_ = std::move(request_tx);
  loader->results_ = std::move(result_rx);
  return loader;
}

template <class Sample>
bool TileLoader<Sample>::request(const TileId& id) {
  std::lock_guard flight(in_flight_mutex_);
  ++requests_count_;
  {
    std::lock_guard lock(cancelled_mutex_);
    // A new request clears any earlier cancellation of the same id, so the next result for it is
    // accepted by settle.
    cancelled_.erase(id);
  }
  const std::vector<TileId> above = ancestors(id);
  if (policy_ == CoalescePolicy::Coarse) {
    // Coarse policy: a tile whose ancestor is in flight is coalesced. For example, with (1, 0, 0)
    // in flight, (3, 2, 1) has ancestors (2, 1, 0), (1, 0, 0) and (0, 0, 0), so it is refused.
    for (const TileId& a : above)
      if (in_flight_.count(a)) {
        ++coalesced_;
        return false;
      }
  } else {
    // Fine policy: the tile is refused when any finer tile inside it is in flight.
    for (const TileId& t : in_flight_)
      if (is_descendant(t, id)) {
        ++coalesced_;
        return false;
      }
  }
  // A duplicate, or a full in-flight set, refuses the request without counting it.
  if (in_flight_.count(id) || in_flight_.size() >= config_.max_in_flight) return false;
  in_flight_.insert(id);
  // Under the coarse policy, descendants now covered by this tile are collected before the send,
  // but cancelled only once the send succeeds.
  std::vector<TileId> below;
  if (policy_ == CoalescePolicy::Coarse)
    for (const TileId& t : in_flight_)
      if (is_descendant(t, id)) below.push_back(t);
  // A failed send undoes the insert and counts as dropped.
  if (!requests_.send(id)) {
    in_flight_.erase(id);
    ++dropped_;
    return false;
  }
  ++enqueued_;
  std::lock_guard lock(cancelled_mutex_);
  if (policy_ == CoalescePolicy::Coarse) {
    for (const TileId& t : below) {
      in_flight_.erase(t);
      cancelled_.insert(t);
    }
    cancellations_ += below.size();
  } else {
    // Fine policy: ancestors that are in flight give way to this finer tile.
    for (const TileId& a : above)
      if (in_flight_.erase(a)) cancelled_.insert(a);
    ++cancellations_;
  }
  return true;
}

template <class Sample>
std::optional<LoadedTile<Sample>> TileLoader<Sample>::try_take() {
  // The timeout is zero, so this only polls: the status is ignored, and the optional is empty when
  // no result is ready.
  auto [status, tile] = results_.recv_for(std::chrono::milliseconds(0));
  return std::move(tile);
}

template <class Sample>
bool TileLoader<Sample>::settle(const Tile& tile) {
  {
    std::lock_guard flight(in_flight_mutex_);
    // The tile leaves flight whether or not it will be used, which frees capacity for new
    // requests.
    in_flight_.erase(tile.id);
  }
  {
    std::lock_guard lock(cancelled_mutex_);
    // A cancellation discards exactly one result, because the id is erased as it is consumed.
    if (cancelled_.erase(tile.id)) return false;
  }
  if (tile.failure) {
    log::warn(kLogTarget, "tile (", tile.id.lod, ", ", tile.id.x, ", ", tile.id.y, ") failed to load: ", *tile.failure);
    // The tile is already out of flight, so a later request can retry it.
    return false;
  }
  ++delivered_;
  return true;
}

template <class Sample>
uint64_t TileLoader<Sample>::move_to_cancelled(const std::vector<TileId>& ids) {
  std::lock_guard flight(in_flight_mutex_);
  // Both locks are taken in the documented order. Only ids still in flight are moved, and the
  // number moved is returned.
  std::lock_guard lock(cancelled_mutex_);
  uint64_t moved = 0;
  for (const TileId& id : ids)
    if (in_flight_.erase(id)) {
      cancelled_.insert(id);
      ++moved;
    }
  return moved;
}

template <class Sample>
void TileLoader<Sample>::cancel(const std::vector<TileId>& ids) {
  cancellations_ += move_to_cancelled(ids);
}

template <class Sample>
void TileLoader<Sample>::cancel_uncounted(const std::vector<TileId>& ids) {
  move_to_cancelled(ids);
}

template <class Sample>
LoaderStats TileLoader<Sample>::stats() const {
  std::lock_guard flight(in_flight_mutex_);
  return {in_flight_.size(), config_.max_in_flight, config_.pool_size};
}

template <class Sample>
LoaderCounters TileLoader<Sample>::counters() const {
  // Each counter is loaded on its own, so the six values need not form one consistent snapshot
  // while other threads run.
  return {requests_count_.load(), enqueued_.load(), coalesced_.load(),
          cancellations_.load(),  dropped_.load(),  delivered_.load()};
}

// Explicit instantiations for the height (float) and overlay (uint8_t) loaders, since the member
// definitions live only in this file.
template class TileLoader<float>;
template class TileLoader<uint8_t>;

}  // namespace mervane::terrain
