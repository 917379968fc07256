/*
 * Tests the cascaded shadow map settings. validate_csm_config checks arguments in a fixed order
 * and reports the first failure; compute_csm_cascades fills a state's cascade table from its
 * count, map size and maximum distance; shadow_debug_mode_from_env reads a debug mode from the
 * environment. configure_csm and the set_csm_* setters change one process-wide state, read back
 * with csm_state_snapshot, and the tests check that refused calls leave it unchanged and that
 * concurrent writers never expose a half-written configuration. Because that state is shared, the
 * last tests see what earlier ones stored.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "../util/scoped_env.hpp"
#include "shadows/csm_config.hpp"
#include "shadows/csm_state.hpp"

namespace {

using namespace mervane::shadows;
using mervane::test::ScopedEnv;

// A baseline that passes validation; each case changes only a few fields from it.
CsmConfigArgs valid_args() {
  return {.cascade_count = 3, .shadow_map_size = 2048, .max_shadow_distance = 200.0f, .pcf_kernel_size = 3,
          .depth_bias = 0.005f, .slope_bias = 0.01f, .peter_panning_offset = 0.001f, .debug_mode = 0};
}

TEST(CsmConfig, ValidationReportsTheFirstFailedCheck) {
  struct Case {
    void (*change)(CsmConfigArgs&);
    const char* message;  // null: accepted
  } cases[] = {
      {[](CsmConfigArgs& a) { a.cascade_count = 1; a.shadow_map_size = 1; }, "cascade_count must be between 2 and 4"},
      {[](CsmConfigArgs& a) { a.cascade_count = 5; }, "cascade_count must be between 2 and 4"},
      {[](CsmConfigArgs& a) { a.shadow_map_size = 511; }, "shadow_map_size must be between 512 and 8192"},
      {[](CsmConfigArgs& a) { a.shadow_map_size = 8193; }, "shadow_map_size must be between 512 and 8192"},
      {[](CsmConfigArgs& a) { a.pcf_kernel_size = 0; }, "pcf_kernel_size must be 1, 3, 5, or 7"},
      {[](CsmConfigArgs& a) { a.pcf_kernel_size = 2; }, "pcf_kernel_size must be 1, 3, 5, or 7"},
      {[](CsmConfigArgs& a) { a.pcf_kernel_size = 9; }, "pcf_kernel_size must be 1, 3, 5, or 7"},
      {[](CsmConfigArgs& a) { a.max_shadow_distance = 0.0f; a.depth_bias = -1; }, "max_shadow_distance must be positive"},
      {[](CsmConfigArgs& a) { a.depth_bias = -0.1f; a.slope_bias = -1; }, "depth_bias must be non-negative"},
      {[](CsmConfigArgs& a) { a.slope_bias = -0.1f; }, "slope_bias must be non-negative"},
      {[](CsmConfigArgs& a) { a.peter_panning_offset = -0.1f; }, "peter_panning_offset must be non-negative"},
      {[](CsmConfigArgs& a) { a.debug_mode = 3; }, "debug_mode must be 0, 1, or 2"},
      {[](CsmConfigArgs& a) { a.cascade_count = 4; a.shadow_map_size = 8192; a.pcf_kernel_size = 7; }, nullptr},
      {[](CsmConfigArgs& a) { a.cascade_count = 2; a.shadow_map_size = 512; a.pcf_kernel_size = 1; }, nullptr},
      {[](CsmConfigArgs& a) {
         // NaN in all four float fields is accepted.
         const float n = std::nanf("");
         a.max_shadow_distance = a.depth_bias = a.slope_bias = a.peter_panning_offset = n;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    CsmConfigArgs a = valid_args();
    c.change(a);
    auto ok = validate_csm_config(a);
    if (c.message) {
      ASSERT_FALSE(ok) << c.message;
      EXPECT_EQ(ok.error(), c.message);
    } else {
      EXPECT_TRUE(ok) << ok.error();
    }
  }
}

// Builds a default state except for count, map size and distance, then computes its table.
std::vector<CsmCascade> table_for(uint32_t count, uint32_t size, float distance) {
  CsmState s;
  s.cascade_count = count;
  s.shadow_map_size = size;
  s.max_shadow_distance = distance;
  compute_csm_cascades(s);
  return s.cascades;
}

TEST(CsmCascades, DefaultsGiveThreePracticalSplits) {
  const std::vector<CsmCascade> t = table_for(3, 2048, 200.0f);
  // The splits match 0.75 of the logarithmic split plus 0.25 of the uniform one, for example
  // 0.75·0.1·2000^(1/3) + 0.25·(0.1 + 199.9/3) ≈ 17.628, and each texel is (far − near) / 2048,
  // for example 17.5283 / 2048 ≈ 0.0085587.
  const float expected[3][3] = {
      {0.1f, 17.6283f, 0.0085587f}, {17.6283f, 45.2472f, 0.0134858f}, {45.2472f, 200.0f, 0.0755629f}};
  ASSERT_EQ(t.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(t[i].near_distance, expected[i][0], 5e-5f);
    EXPECT_NEAR(t[i].far_distance, expected[i][1], 5e-5f);
    EXPECT_NEAR(t[i].texel_size, expected[i][2], 5e-8f);
  }
  // Exact equality: neighbouring cascades share their boundary with no gap.
  EXPECT_EQ(t[0].far_distance, t[1].near_distance);
  EXPECT_EQ(t[2].far_distance, 200.0f);
}

TEST(CsmCascades, ShortOrNanDistancesEndJustBeyondTheNearPlane) {
  struct Case {
    float distance;
    uint32_t size;
    float texel;
  } cases[] = {{0.05f, 2048, 0.000001f}, {0.05f, 512, 0.001f / 512.0f}, {std::nanf(""), 2048, 0.000001f}};
  for (const Case& c : cases) {
    const std::vector<CsmCascade> t = table_for(3, c.size, c.distance);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_FLOAT_EQ(t.front().near_distance, 0.1f);
    EXPECT_FLOAT_EQ(t.back().far_distance, 0.101f);
    for (const CsmCascade& k : t) EXPECT_FLOAT_EQ(k.texel_size, c.texel);
  }
  CsmState low_near;
  // A zero near plane yields a first cascade starting at 0.05.
  low_near.near_plane = 0.0f;
  low_near.cascade_count = 0;  // raised to 2
  compute_csm_cascades(low_near);
  ASSERT_EQ(low_near.cascades.size(), 2u);
  EXPECT_FLOAT_EQ(low_near.cascades[0].near_distance, 0.05f);
}

TEST(CsmConfig, DebugModeFromTheEnvironmentMatchesExactWordsOnly) {
  struct Case {
    const char* value;
    uint32_t mode;
  } cases[] = {{nullptr, 0}, {"1", 1},        {"cascades", 1}, {"2", 2},        {"raw", 2},
               {"", 0},      {"Cascades", 0}, {" 1", 0},       {"raw\n", 0},    {"3", 0},
               {"\xff", 0}};
  for (const Case& c : cases) {
    ScopedEnv env("MERVANE_TERRAIN_SHADOW_DEBUG", c.value);
    EXPECT_EQ(shadow_debug_mode_from_env(), c.mode) << (c.value ? c.value : "(unset)");
  }
}

// Writers switch between two configurations and the bias setter while
// readers take snapshots: every snapshot is one whole configuration.
TEST(CsmState, ConcurrentCallsSeeWholeConfigurations) {
  // Both configurations have depth bias equal to the peter-panning offset, and the bias setter
  // keeps them equal, so a reader can only see them differ if a write is torn.
  CsmConfigArgs a = valid_args();
  a.depth_bias = a.peter_panning_offset = 0.002f;
  CsmConfigArgs b = a;
  b.cascade_count = 4;
  b.shadow_map_size = 4096;
  b.max_shadow_distance = 500.0f;
  const std::vector<CsmCascade> table_a = table_for(3, 2048, 200.0f), table_b = table_for(4, 4096, 500.0f);
  auto same = [](const std::vector<CsmCascade>& x, const std::vector<CsmCascade>& y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i].near_distance != y[i].near_distance || x[i].far_distance != y[i].far_distance ||
          x[i].texel_size != y[i].texel_size)
        return false;
    return true;
  };
  ASSERT_TRUE(configure_csm(a));
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i) {
        // (i + w) % 2 makes each writer alternate between a and b, with neighbouring writers out
        // of step.
        ASSERT_TRUE(configure_csm((i + w) % 2 ? a : b));
        ASSERT_TRUE(set_csm_bias_params(0.002f * (w + 1), 0.0f, 0.002f * (w + 1)));
      }
    });
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        const CsmState s = csm_state_snapshot();
        // A snapshot counts as whole only if its count, size and full cascade table all belong to
        // the same configuration.
        const bool is_a = s.cascade_count == 3 && s.shadow_map_size == 2048 && same(s.cascades, table_a);
        const bool is_b = s.cascade_count == 4 && s.shadow_map_size == 4096 && same(s.cascades, table_b);
        if (!is_a && !is_b) ++mixed;
        if (s.depth_bias != s.peter_panning_offset) ++mixed;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_TRUE(validate_csm_peter_panning());
}

TEST(CsmState, LightDirectionIsNormalisedOrFallsBackToStraightDown) {
  struct Case {
    std::array<float, 3> in, stored;
  } cases[] = {
      {{0, 0, 0}, {0, -1, 0}},
      {{0.0005f, 0, 0.0005f}, {0, -1, 0}},
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{0, -2, 0}, {0, -1, 0}},
      {{3e38f, 0, 0}, {1, 0, 0}},  // its squared length overflows a float
  };
  for (const Case& c : cases) {
    set_csm_light_direction(c.in);
    const std::array<float, 3> d = csm_state_snapshot().light_direction;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(d[i], c.stored[i]);
  }
  set_csm_light_direction({std::nanf(""), 0, 1});
  // NaN is not replaced by the fallback; it stays in the stored direction.
  EXPECT_TRUE(std::isnan(csm_state_snapshot().light_direction[0]));
}

TEST(CsmState, RefusedSettersChangeNothing) {
  // Known values are set first so that the refused calls below can be shown to leave them in
  // place.
  ASSERT_TRUE(set_csm_bias_params(0.003f, 0.004f, 0.005f));
  ASSERT_TRUE(set_csm_pcf_kernel(5));
  ASSERT_TRUE(set_csm_debug_mode(1));
  EXPECT_EQ(set_csm_bias_params(0.0f, -1.0f, 0.0f).error(), "slope_bias must be non-negative");
  EXPECT_EQ(set_csm_pcf_kernel(4).error(), "pcf_kernel_size must be 1, 3, 5, or 7");
  EXPECT_EQ(set_csm_debug_mode(3).error(), "debug_mode must be 0, 1, or 2");
  CsmConfigArgs bad = valid_args();
  bad.cascade_count = 1;
  // A refused configure_csm also leaves the bias, kernel and debug values from the setters
  // untouched.
  EXPECT_FALSE(configure_csm(bad));
  const CsmState s = csm_state_snapshot();
  EXPECT_EQ(s.depth_bias, 0.003f);
  EXPECT_EQ(s.slope_bias, 0.004f);
  EXPECT_EQ(s.peter_panning_offset, 0.005f);
  EXPECT_EQ(s.pcf_kernel_size, 5u);
  EXPECT_EQ(s.debug_mode, 1u);
}

}  // namespace
