// The tiled terrain renderer on its own device: refusals of a frame write no
// file, leave the counters as they were and never reach the uncaptured-error
// handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../gi_verification/scratch_dir.hpp"
#include "core/gpu_context.hpp"
#include "core/memory_tracker.hpp"
#include "gpu/device.hpp"
#include "terrain/spike/spike.hpp"

namespace mervane {
namespace {

namespace fs = std::filesystem;

class SpikeGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      (void)gpu_context();
    } catch (const GpuContextError& e) {
      GTEST_SKIP() << "no GPU adapter: " << e.what();
    }
    auto made = terrain::create_terrain_spike({.width = 100, .height = 50, .grid = 4});
    ASSERT_TRUE(made) << made.error();
    s_ = std::move(made).value();
  }
  std::unique_ptr<terrain::TerrainSpike> s_;
  const test::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(SpikeGpuTest, OverBudgetReadbackWritesNothingAndKeepsTheCounters) {
  GlobalMemoryTracker& t = global_memory_tracker();
  // Fill the budget up to 1 byte short of the frame's padded read-back (512 x 50).
  const uint64_t need = 512 * 50;
  const uint64_t fill = t.limit_bytes() - t.metrics().host_visible_bytes - need + 1;
  ASSERT_TRUE(t.reserve_buffer(fill));
  const MemoryMetrics before = t.metrics();
  const fs::path path = dir_ / "frame.png";
  auto r = terrain::render_png(*s_, path.string());
  const MemoryMetrics after = t.metrics();
  t.release_buffer(fill);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Memory budget exceeded during terrain readback: Memory budget exceeded: current " +
                           std::to_string(before.host_visible_bytes) + " bytes + requested 25600 bytes would " +
                           "exceed limit of 536870912 bytes");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(after.buffer_count, before.buffer_count);
  EXPECT_EQ(after.buffer_bytes, before.buffer_bytes);
  EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);
  // One byte less fits.
  ASSERT_TRUE(t.reserve_buffer(fill - 1));
  auto ok = terrain::render_png(*s_, path.string());
  t.release_buffer(fill - 1);
  EXPECT_TRUE(ok) << ok.error();
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(SpikeGpuTest, GpuErrorOfAFrameIsReturnedNotReported) {
  // A texture group where the uniform group belongs: the draw is invalid.
  s_->globals_bind_group = s_->lut_bind_group.clone();
  const uint64_t errors = gpu::uncaptured_error_count();
  const fs::path path = dir_ / "frame.png";
  auto r = terrain::render_png(*s_, path.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Render error: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(gpu::uncaptured_error_count(), errors) << gpu::last_uncaptured_error();
}

}  // namespace
}  // namespace mervane
