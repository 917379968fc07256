// Compute-pass scheduler on the shared device.
#include <gtest/gtest.h>

#include <chrono>

#include "../gpu/gpu_fixture.hpp"
#include "core/gpu_context.hpp"
#include "scheduling/async_compute.hpp"

namespace mervane::scheduling {
namespace {

using Kind = ComputePassState::Kind;

// Each test gets the base fixture's device context plus one trivial compute pipeline, which every
// pass it builds shares through clone().
class AsyncCompute : public mervane::gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // When the base SetUp skipped the test for lack of a GPU, ctx_ must not be touched, so
    // pipeline creation is skipped too.
    if (IsSkipped()) return;
    auto p = create_trivial_compute_pipeline(*ctx_->cache);
    ASSERT_TRUE(p.ok()) << p.error().display();
    pipeline_ = std::move(p.value());
  }

  AsyncComputeScheduler scheduler(uint64_t timeout_ms = 1000) {
    // The 4 matches the four passes the refusal test gets accepted before a fifth is refused;
    // timeout_ms bounds how long wait() blocks, 20 in the timeout test.
    return AsyncComputeScheduler(ctx_->device.clone(), ctx_->queue.clone(), {"async_test", 4, timeout_ms});
  }

  ComputePassDesc pass(const char* name, uint32_t priority, std::array<uint32_t, 3> groups = {1, 1, 1}) {
    // Groups default to a single 1 x 1 x 1 dispatch; priority decides the run order.
    return {name, pipeline_.clone(), groups, priority};
  }

  gpu::ComputePipeline pipeline_;
};

TEST_F(AsyncCompute, DemoReturnsOneCompletedPassOnEveryCall) {
  // Two calls show that each demo run reports fresh stats instead of adding to the previous ones.
  for (int call = 0; call < 2; ++call) {
    auto r = run_async_compute_demo(*ctx_->cache, ctx_->queue);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(r.value().total_passes, 1u);
    EXPECT_EQ(r.value().completed_passes, 1u);
    EXPECT_EQ(r.value().failed_passes, 0u);
    EXPECT_EQ(r.value().total_workgroups, 1u);
  }
}

TEST_F(AsyncCompute, FifthPassInFlightIsRefusedAndItsIdSkipped) {
  AsyncComputeScheduler s = scheduler();
  for (uint64_t i = 0; i < 4; ++i) {
    auto id = s.submit(pass("p", 1));
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id.value(), i);
  }
  // The refused submit still used id 4, so the next accepted pass gets 5, while total_passes
  // counts only the five accepted passes.
  auto refused = s.submit(pass("p", 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().python_text(), "[Render] Render error: Too many concurrent compute passes");

  EXPECT_EQ(s.execute_queued().size(), 4u);
  auto next = s.submit(pass("p", 1));
  ASSERT_TRUE(next.ok()) << "completed passes no longer count";
  EXPECT_EQ(next.value(), 5u);
  EXPECT_EQ(s.stats().total_passes, 5u);
}

TEST_F(AsyncCompute, HigherPriorityRunsFirst) {
  AsyncComputeScheduler s = scheduler();
  uint64_t low = s.submit(pass("low", 1)).value();
  uint64_t high = s.submit(pass("high", 5)).value();
  uint64_t mid = s.submit(pass("mid", 3)).value();
  // Passes run by descending priority, not in submission order.
  EXPECT_EQ(s.execute_queued(), (std::vector<uint64_t>{high, mid, low}));
  EXPECT_TRUE(s.execute_queued().empty()) << "completed passes are not run again";
}

TEST_F(AsyncCompute, WaitReturnsForUnknownPassesAndTimesOutOnPendingOnes) {
  AsyncComputeScheduler s = scheduler(20);
  // An id never submitted counts as finished, but a queued pass that has not been executed makes
  // wait() fail after at least the 20 ms timeout.
  EXPECT_TRUE(s.wait(42).ok());
  uint64_t id = s.submit(pass("p", 1)).value();
  auto start = std::chrono::steady_clock::now();
  VoidResult w = s.wait(id);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message(), "Timeout waiting for compute passes to complete");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  s.execute_queued();
  EXPECT_TRUE(s.wait(id).ok());
}

TEST_F(AsyncCompute, PassRefusedByTheDeviceFailsAndIsNotCounted) {
  AsyncComputeScheduler s = scheduler();
  uint64_t good = s.submit(pass("good", 1, {2, 3, 4})).value();
  // Beyond every device's limit of workgroups per dimension.
  uint64_t bad = s.submit(pass("bad", 2, {70000, 1, 1})).value();
  // The failed pass is left out of the returned ids; total_workgroups is 24 = 2 x 3 x 4 from the
  // good pass alone, while total_passes counts both.
  EXPECT_EQ(s.execute_queued(), std::vector<uint64_t>{good});
  EXPECT_EQ(s.state(good)->kind, Kind::Completed);
  std::optional<ComputePassState> st = s.state(bad);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, Kind::Failed);
  EXPECT_EQ(st->error.rfind("Render error: ", 0), 0u) << st->error;
  EXPECT_TRUE(s.wait(bad).ok()) << "a failed pass is final";
  AsyncComputeStats stats = s.stats();
  EXPECT_EQ(stats.total_passes, 2u);
  EXPECT_EQ(stats.completed_passes, 1u);
  EXPECT_EQ(stats.failed_passes, 1u);
  EXPECT_EQ(stats.total_workgroups, 24u);
}

}  // namespace
}  // namespace mervane::scheduling
