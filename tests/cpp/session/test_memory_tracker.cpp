/*
 * Tests GlobalMemoryTracker, which counts buffers and bytes against a limit of 536870912 bytes
 * (512 MiB) unless one is given. try_reserve_buffer counts a buffer only when the new total stays
 * at or under the limit, including sums that would wrap; release_buffer subtracts with a floor at
 * zero; metrics() reports counts, bytes, the utilisation ratio and whether usage is within budget.
 * Two tests drive reserve and release from eight threads to check the limit and the counts hold,
 * and the last checks that global_memory_tracker() returns one object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "core/memory_tracker.hpp"

namespace {

using mervane::GlobalMemoryTracker;

TEST(MemoryTracker, FreshTrackerReportsZeroAgainstTheDefaultLimit) {
  GlobalMemoryTracker t;
  const auto m = t.metrics();
  EXPECT_EQ(m.buffer_count, 0u);
  EXPECT_EQ(m.host_visible_bytes, 0u);
  EXPECT_EQ(m.total_bytes, 0u);
  EXPECT_EQ(m.limit_bytes, 536870912u);
  EXPECT_TRUE(m.within_budget);
  EXPECT_EQ(m.utilization_ratio, 0.0);
}

TEST(MemoryTracker, CreateTwoReleaseOneLeavesTheOther) {
  GlobalMemoryTracker t;
  ASSERT_TRUE(t.try_reserve_buffer(100));
  ASSERT_TRUE(t.try_reserve_buffer(50));
  t.release_buffer(100);
  const auto m = t.metrics();
  EXPECT_EQ(m.buffer_count, 1u);
  EXPECT_EQ(m.buffer_bytes, 50u);
  EXPECT_EQ(m.host_visible_bytes, 50u);
  EXPECT_EQ(m.total_bytes, 50u);
  // The ratio is held bytes over the limit, 50 / 536870912 here.
  EXPECT_DOUBLE_EQ(m.utilization_ratio, 50.0 / 536870912.0);
}

TEST(MemoryTracker, ReleasingMoreThanCountedStopsAtZero) {
  GlobalMemoryTracker t;
  ASSERT_TRUE(t.try_reserve_buffer(10));
  // Releasing 1000 after reserving 10 clamps bytes to 0, and the extra release keeps the count at
  // 0 as well.
  t.release_buffer(1000);
  t.release_buffer(5);
  const auto m = t.metrics();
  EXPECT_EQ(m.buffer_count, 0u);
  EXPECT_EQ(m.buffer_bytes, 0u);
  EXPECT_EQ(m.host_visible_bytes, 0u);
}

TEST(MemoryTracker, ReservationIsRefusedBeyondTheLimitIncludingSaturatedSums) {
  struct Case {
    uint64_t held, request;
    bool accepted;
  } cases[] = {
      {0, 1000, true},    // exactly the limit
      {0, 1001, false},
      {999, 1, true},
      {999, 2, false},
      {1, std::numeric_limits<uint64_t>::max(), false},  // the sum would wrap
  };
  for (const Case& c : cases) {
    GlobalMemoryTracker t(1000);
    if (c.held) {
      ASSERT_TRUE(t.try_reserve_buffer(c.held));
    }
    EXPECT_EQ(t.try_reserve_buffer(c.request), c.accepted) << c.held << " + " << c.request;
    const auto m = t.metrics();
    // A refused request adds neither bytes nor a buffer.
    EXPECT_EQ(m.host_visible_bytes, c.held + (c.accepted ? c.request : 0));
    EXPECT_EQ(m.buffer_count, (c.held ? 1u : 0u) + (c.accepted ? 1u : 0u));
  }
}

TEST(MemoryTracker, ConcurrentReservationsNeverExceedTheLimit) {
  // With 7-byte buffers, at most 1428 fit under 10,000 bytes.
  constexpr uint64_t kLimit = 10'000, kSize = 7;
  GlobalMemoryTracker t(kLimit);
  std::atomic<uint64_t> accepted{0}, refused{0}, peak{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < 5000; ++k) {
        if (t.try_reserve_buffer(kSize)) {
          accepted.fetch_add(1);
          // The compare-exchange loop raises peak to the largest total any thread saw right after
          // a successful reservation.
          uint64_t seen = t.metrics().host_visible_bytes;
          uint64_t p = peak.load();
          while (seen > p && !peak.compare_exchange_weak(p, seen)) {}
          // Only one in three accepted buffers is released, so the total climbs until reservations
          // are refused.
          if (k % 3 == 0) {
            t.release_buffer(kSize);
            accepted.fetch_sub(1);
          }
        } else {
          refused.fetch_add(1);
        }
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  const auto m = t.metrics();
  EXPECT_LE(peak.load(), kLimit);
  EXPECT_LE(m.host_visible_bytes, kLimit);
  // The final total must equal accepted × 7 exactly, so no concurrent update was lost.
  EXPECT_EQ(m.host_visible_bytes, accepted.load() * kSize);
  EXPECT_EQ(m.buffer_count, accepted.load());
  EXPECT_GT(refused.load(), 0u);  // the limit was reached
}

TEST(MemoryTracker, AllocateAndFreeFromManyThreadsEndsAtZero) {
  GlobalMemoryTracker t;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&t, i] {
      std::vector<uint64_t> held;
      for (int k = 0; k < 2000; ++k) {
        // Sizes run from 64 to 64 + 16·96 = 1600 bytes, for example 64 for i = 0, k = 0.
        const uint64_t size = 64 + 16 * ((i * 131 + k) % 97);
        if (t.try_reserve_buffer(size)) held.push_back(size);
        // Each thread keeps at most about 10 buffers, releasing the most recent, then releases the
        // rest at the end.
        if (held.size() > 10) {
          t.release_buffer(held.back());
          held.pop_back();
        }
      }
      for (uint64_t size : held) t.release_buffer(size);
    });
  }
  for (auto& th : threads) th.join();
  const auto m = t.metrics();
  EXPECT_EQ(m.buffer_count, 0u);
  EXPECT_EQ(m.buffer_bytes, 0u);
  EXPECT_EQ(m.host_visible_bytes, 0u);
}

TEST(MemoryTracker, GlobalTrackerIsOneObject) {
  EXPECT_EQ(&mervane::global_memory_tracker(), &mervane::global_memory_tracker());
  EXPECT_EQ(mervane::global_memory_tracker().limit_bytes(), 536870912u);
}

}  // namespace
