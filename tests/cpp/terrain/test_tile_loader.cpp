// Asynchronous tile loaders over a reader that blocks until released, so the
// in-flight and cancelled sets are known when each request is made.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../util/capture_log.hpp"
#include "../util/sanitizer.hpp"
#include "terrain/stream/loader.hpp"

namespace mervane::terrain {
namespace {

using std::chrono::milliseconds;

// Blocks every read until open(); fails reads of tiles with lod 9.
class GateReader final : public HeightReader {
 public:
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  Result<std::vector<float>, std::string> read_tile(const std::array<float, 4>&, float, float, const TileId& id,
                                                    uint32_t w, uint32_t h) const override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
    if (id.lod == 9) return std::string("no such tile");
    return std::vector<float>(size_t(w) * h, float(id.lod));
  }

 private:
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool open_ = false;
};

auto spawn(std::shared_ptr<GateReader> reader, CoalescePolicy policy, uint64_t max_in_flight = 8) {
  auto loader = HeightLoader::spawn({.tile_resolution = 2, .max_in_flight = max_in_flight, .pool_size = 2},
                                    std::move(reader), policy);
  EXPECT_TRUE(loader);
  return std::move(loader).value();
}

// Waits (bounded) for the next result.
std::optional<HeightLoader::Tile> take(HeightLoader& loader) {
  for (int i = 0; i < 2000; ++i) {
    if (auto t = loader.try_take()) return t;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return std::nullopt;
}

// requests, enqueued, coalesced, cancellations, dropped, delivered.
struct Case {
  const char* name;
  CoalescePolicy policy;
  TileId first;
  TileId second;
  bool accepted;
  uint64_t in_flight_after;
  LoaderCounters counters;
};

TEST(TileLoader, CoalescingFollowsThePolicy) {
  const Case cases[] = {
      {"coarse: a finer tile waits for its ancestor", CoalescePolicy::Coarse, {1, 0, 0}, {2, 1, 1}, false, 1,
       {2, 1, 1, 0, 0, 0}},
      {"fine: a finer tile cancels its ancestor", CoalescePolicy::Fine, {1, 0, 0}, {2, 1, 1}, true, 1,
       {2, 2, 0, 2, 0, 0}},
      {"fine: a coarser tile waits for its descendant", CoalescePolicy::Fine, {3, 2, 1}, {1, 0, 0}, false, 1,
       {2, 1, 1, 1, 0, 0}},
      {"coarse: a coarser tile cancels its descendant", CoalescePolicy::Coarse, {3, 2, 1}, {1, 0, 0}, true, 1,
       {2, 2, 0, 1, 0, 0}},
      {"the same tile again changes only requests", CoalescePolicy::Coarse, {2, 1, 1}, {2, 1, 1}, false, 1,
       {2, 1, 0, 0, 0, 0}},
      {"unrelated tiles both go", CoalescePolicy::Coarse, {2, 0, 0}, {2, 3, 3}, true, 2, {2, 2, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<GateReader>();
    auto loader = spawn(reader, c.policy);
    EXPECT_TRUE(loader->request(c.first));
    EXPECT_EQ(loader->request(c.second), c.accepted);
    EXPECT_EQ(loader->stats().in_flight, c.in_flight_after);
    EXPECT_EQ(loader->counters(), c.counters);
    reader->open();
  }
}

TEST(TileLoader, AFullInFlightSetRefusesWithoutCounting) {
  auto reader = std::make_shared<GateReader>();
  auto loader = spawn(reader, CoalescePolicy::Coarse, 1);
  EXPECT_TRUE(loader->request({2, 0, 0}));
  EXPECT_FALSE(loader->request({2, 3, 3}));
  EXPECT_EQ(loader->counters(), (LoaderCounters{2, 1, 0, 0, 0, 0}));
  reader->open();
  auto tile = take(*loader);
  ASSERT_TRUE(tile);
  EXPECT_TRUE(loader->settle(*tile));
  EXPECT_TRUE(loader->request({2, 3, 3}));
  EXPECT_EQ(loader->stats().max_in_flight, 1u);
}

TEST(TileLoader, CancelledResultsAreDiscardedUnlessRequestedAgain) {
  auto reader = std::make_shared<GateReader>();
  auto loader = spawn(reader, CoalescePolicy::Coarse);
  ASSERT_TRUE(loader->request({2, 0, 0}));
  ASSERT_TRUE(loader->request({2, 1, 0}));
  loader->cancel({{2, 0, 0}, {2, 1, 0}, {2, 2, 2}});  // the last was never in flight
  EXPECT_EQ(loader->stats().in_flight, 0u);
  EXPECT_EQ(loader->counters()[3], 2u);
  // Asked for again: no longer abandoned, and in flight anew.
  ASSERT_TRUE(loader->request({2, 1, 0}));
  reader->open();
  int used = 0, discarded = 0;
  for (int i = 0; i < 2; ++i) {
    auto tile = take(*loader);
    ASSERT_TRUE(tile);
    (loader->settle(*tile) ? used : discarded)++;
  }
  EXPECT_EQ(used, 1);
  EXPECT_EQ(discarded, 1);
  EXPECT_EQ(loader->counters()[5], 1u);
}

TEST(TileLoader, AFailedReadIsLoggedNotDeliveredAndCanBeRequestedAgain) {
  test::CaptureLog log;
  auto reader = std::make_shared<GateReader>();
  reader->open();
  auto loader = spawn(reader, CoalescePolicy::Coarse);
  ASSERT_TRUE(loader->request({9, 1, 2}));
  auto tile = take(*loader);
  ASSERT_TRUE(tile);
  EXPECT_TRUE(tile->failure);
  EXPECT_FALSE(loader->settle(*tile));
  EXPECT_EQ(loader->counters()[5], 0u);
  EXPECT_EQ(loader->stats().in_flight, 0u);
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].target, "mervane::terrain::tiles");
  EXPECT_NE(log.records[0].message.find("(9, 1, 2)"), std::string::npos);
  EXPECT_TRUE(loader->request({9, 1, 2}));
}

// Throws what an impossible allocation throws.
class ThrowingReader final : public HeightReader {
 public:
  Result<std::vector<float>, std::string> read_tile(const std::array<float, 4>&, float, float, const TileId&,
                                                    uint32_t, uint32_t) const override {
    throw std::length_error("vector::reserve");
  }
};

TEST(TileLoader, AReaderThatThrowsGivesAFailedTileAndTheWorkerGoesOn) {
  test::CaptureLog log;
  auto loader = HeightLoader::spawn({.tile_resolution = 2, .max_in_flight = 4, .pool_size = 1},
                                    std::make_shared<ThrowingReader>(), CoalescePolicy::Coarse);
  ASSERT_TRUE(loader);
  HeightLoader& l = **loader;
  for (uint32_t x = 0; x < 2; ++x) {  // the second read proves the worker survived the first
    ASSERT_TRUE(l.request({1, x, 0}));
    auto tile = take(l);
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->data.empty());
    ASSERT_TRUE(tile->failure);
    EXPECT_NE(tile->failure->find("vector::reserve"), std::string::npos);
    EXPECT_FALSE(l.settle(*tile));
  }
  EXPECT_EQ(l.counters()[5], 0u);
  EXPECT_EQ(l.stats().in_flight, 0u);
}

TEST(TileLoader, DroppingTheLoaderWithTilesInFlightReturnsAtOnce) {
  auto reader = std::make_shared<GateReader>();
  auto loader = spawn(reader, CoalescePolicy::Fine);
  for (uint32_t x = 0; x < 4; ++x) ASSERT_TRUE(loader->request({2, x, 0}));
  loader.reset();  // the workers are still blocked in the reader: no join
  reader->open();  // they finish, find no receiver and stop, releasing the reader
  for (int i = 0; i < 2000 && reader.use_count() > 1; ++i) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(reader.use_count(), 1);
}

// A forked child has none of the workers, which may hold a channel's lock at
// that moment: dropping its copy of the loader must neither lock nor wait.
// The parent forks while a thread keeps the workers passing tiny tiles
// through the channels; a child still there after 10 s is ended by SIGALRM.
TEST(TileLoader, AForkedChildDropsItsCopyOfABusyLoaderAtOnce) {
  // The feeder and the workers allocate at each fork.
  if (test::sanitizer_run()) GTEST_SKIP() << test::kForksBesideAllocatingThreads;
  auto loader = HeightLoader::spawn({.tile_resolution = 2, .max_in_flight = 64, .pool_size = 4},
                                    make_height_synth_reader(), CoalescePolicy::Fine);
  ASSERT_TRUE(loader);
  auto& l = *loader;
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (uint32_t k = 0; !stop.load(); ++k) {
      l->request({10, k % 1024, (k / 1024) % 1024});
      while (auto tile = l->try_take()) l->settle(*tile);
    }
  });
  std::vector<pid_t> children;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const pid_t child = fork();
    if (child == 0) {
      alarm(10);
      l.reset();
      _exit(0);
    }
    if (child > 0) children.push_back(child);
  }
  stop.store(true);
  feeder.join();
  int hung = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++hung;
  }
  EXPECT_EQ(hung, 0) << "of " << children.size() << " children";
}

TEST(TileLoader, PoliciesParseExactly) {
  EXPECT_EQ(parse_coalesce_policy("coarse").value(), CoalescePolicy::Coarse);
  EXPECT_EQ(parse_coalesce_policy("fine").value(), CoalescePolicy::Fine);
  for (const char* bad : {"Fine", "coarse ", ""})
    EXPECT_EQ(parse_coalesce_policy(bad).error(),
              std::string("Invalid coalesce_policy '") + bad + "'. Expected 'coarse' or 'fine'");
}

}  // namespace
}  // namespace mervane::terrain
