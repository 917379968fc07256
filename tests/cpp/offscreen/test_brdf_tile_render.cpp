// GPU checks of the tile renderer that Python cannot see: its log lines and
// its use of a device of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/queue_write.hpp"
#include "offscreen/brdf_tile.hpp"
#include "util/log.hpp"

namespace mlog = mervane::log;
using namespace mervane::offscreen;

namespace {

// Each logged line is stored as target|message. count and find match a prefix through
// rfind(prefix, 0) == 0, which is a starts-with test.
struct Captured {
  std::vector<std::string> lines;  // "target|message"
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  const std::string* find(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return &l;
    return nullptr;
  }
};

class TileRender : public ::testing::Test {
 protected:
  // The test skips when gpu_context throws GpuContextError. Otherwise an Info-level sink appends
  // every line to log_, and TearDown clears the sink so later logs never reach a fixture that is
  // gone.
  void SetUp() override {
    try {
      ctx_ = &mervane::gpu_context();
    } catch (const mervane::GpuContextError& e) {
      GTEST_SKIP() << "no GPU: " << e.what();
    }
    mlog::set_sink([this](mlog::Level, std::string_view target, std::string_view msg) {
      log_.lines.push_back(std::string(target) + "|" + std::string(msg));
    }, mlog::Level::Info);
  }
  void TearDown() override { mlog::set_sink({}); }

  mervane::Result<std::vector<uint8_t>, std::string> render(const BrdfTileRequest& r) {
    // Renders through the shared context's pipeline cache and queue.
    return render_brdf_tile_offscreen(*ctx_->cache, ctx_->queue.get(), r);
  }

  // 16 sectors and 8 stacks keep the sphere cheap while staying inside the accepted ranges [8,
  // 1024] and [4, 512].
  static BrdfTileRequest small(uint32_t w = 16, uint32_t h = 16) {
    BrdfTileRequest r;
    r.model = kTileModelGgx;
    r.width = w;
    r.height = h;
    r.sphere_sectors = 16;
    r.sphere_stacks = 8;
    return r;
  }

  const mervane::GpuContext* ctx_ = nullptr;
  Captured log_;
};

// Captured lines begin with the target and a bar, so these prefixes select one target's lines.
const std::string kDebug = "mervane::offscreen::brdf_tile::debug|";
const std::string kPipeline = "mervane::offscreen::pipeline|";

}  // namespace

// Keep first in this file: the adapter lines belong to the process's first call.
TEST_F(TileRender, AdapterIsLoggedOnceEvenWhenTheFirstCallFailsValidation) {
  auto bad = render(small(0, 16));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "tile dimensions must be positive");
  // Validation refuses the zero width before any pipeline work, so no version line is logged. Even
  // so, the adapter lines appear exactly once after the good call.
  EXPECT_EQ(log_.count(kPipeline + "BRDF_SHADER_VERSION"), 0u);  // stopped before the pipeline

  auto good = render(small());
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(log_.count(kDebug + "[M0] GPU Adapter: "), 1u);
  EXPECT_EQ(log_.count(kDebug + "[M0] Device Type: "), 1u);
  const std::string* adapter = log_.find(kDebug + "[M0] GPU Adapter: ");
  ASSERT_NE(adapter, nullptr);
  // The adapter line ends in a closing parenthesis, and the render line reports the request's GGX
  // model as 4.
  EXPECT_EQ(adapter->back(), ')');
  EXPECT_EQ(log_.count(kPipeline + "BRDF_SHADER_VERSION = 5"), 1u);
  EXPECT_EQ(log_.count(kDebug + "[M0] BRDF Tile Render: model=4 roughness=0.500 size=16x16"), 1u);
}

TEST_F(TileRender, OneByOneTileIsFourOpaqueBytes) {
  auto px = render(small(1, 1));
  ASSERT_TRUE(px) << px.error();
  ASSERT_EQ(px->size(), 4u);
  // A 1x1 tile reads back four bytes, and the last one is 255.
  EXPECT_EQ((*px)[3], 255);
}

TEST_F(TileRender, DotProductRangesAreLoggedOnlyWhenAsked) {
  BrdfTileRequest r = small(32, 32);
  ASSERT_TRUE(render(r));
  EXPECT_EQ(log_.count(kDebug + "[M1]"), 0u);

  r.debug_dot_products = true;
  ASSERT_TRUE(render(r));
  ASSERT_EQ(log_.count(kDebug + "[M1] Debug Dot Products:"), 1u);
  const std::string* nl = log_.find(kDebug + "  N\u00b7L range: [");
  const std::string* nv = log_.find(kDebug + "  N\u00b7V range: [");
  ASSERT_NE(nl, nullptr);
  ASSERT_NE(nv, nullptr);
  // The unlit side records N·L = 0; the centre of the sphere faces the eye.
  auto range = [](const std::string& line) {
    std::pair<double, double> r{-1, -1};
    std::sscanf(line.c_str() + line.find('[') + 1, "%lf, %lf", &r.first, &r.second);
    return r;
  };
  // The range lambda parses the two numbers after the first '['. If sscanf reads nothing, both
  // stay -1.
  auto [nl_min, nl_max] = range(*nl);
  auto [nv_min, nv_max] = range(*nv);
  // The minimum N·L prints as exactly 0.0000 while the brightest point nears 1. N·V stays
  // non-negative, dips below 0.2 at the silhouette and nears 1 at the centre.
  EXPECT_NE(nl->find("[0.0000, "), std::string::npos) << *nl;
  EXPECT_GT(nl_max, 0.95) << *nl;
  EXPECT_GE(nv_min, 0.0) << *nv;
  EXPECT_LT(nv_min, 0.2) << *nv;  // the silhouette is seen edge-on
  EXPECT_GT(nv_max, 0.99) << *nv;
}

// A renderer with a device of its own passes that device's cache: every
// object of the call is then made on that device, and the image is the same.
TEST_F(TileRender, RendersThroughTheCacheOfAnotherDevice) {
  WGPULimits limits = mervane::gpu::device_limits(ctx_->device.get());
  // A second device is requested from the same adapter with the first device's limits. Its queue
  // is taken before the cache takes ownership of the device.
  auto device = mervane::gpu::request_device(ctx_->adapter.get(), {.label = "second-device", .limits = &limits});
  ASSERT_TRUE(device) << device.error().message;
  mervane::gpu::Queue queue = mervane::gpu::device_queue(device->get());
  mervane::gpu::PipelineCache cache(std::move(device).value());

  // With and without measurement, both devices must produce identical bytes, and no uncaptured
  // device error may be counted.
  const uint64_t uncaptured = mervane::gpu::uncaptured_error_count();
  for (bool measure : {false, true}) {
    BrdfTileRequest r = small(24, 20);
    r.debug_dot_products = measure;
    auto mine = render(r);
    ASSERT_TRUE(mine) << mine.error();
    auto theirs = render_brdf_tile_offscreen(cache, queue.get(), r);
    ASSERT_TRUE(theirs) << theirs.error();
    EXPECT_EQ(*theirs, *mine) << "measure=" << measure;
  }
  EXPECT_EQ(mervane::gpu::uncaptured_error_count(), uncaptured);
}
