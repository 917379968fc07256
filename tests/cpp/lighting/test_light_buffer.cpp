// The light buffer's ring, updates and debug text. What shaders see of it is
// checked by the shading-library harness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "lighting/light_buffer.hpp"

using namespace mervane;
using namespace mervane::lighting;

namespace {

// Sets only type, intensity and colour; the caller sets the other fields it needs.
LightGPU make_light(uint32_t type, float intensity, std::array<float, 3> color) {
  LightGPU l;
  l.type_ = type;
  l.intensity = intensity;
  l.color[0] = color[0], l.color[1] = color[1], l.color[2] = color[2];
  return l;
}

// dst must point at three or more floats, such as pos_ws or dir_ws.
void set3(float* dst, std::array<float, 3> v) { dst[0] = v[0], dst[1] = v[1], dst[2] = v[2]; }

// If creation fails, make() records the failure with its message and returns a default
// LightBuffer, so the checks that follow fail rather than crash.
class LightBufferTest : public gpu_test::GpuTest {
 protected:
  LightBuffer make() {
    auto lb = create_light_buffer(cache());
    EXPECT_TRUE(lb) << (lb ? "" : lb.error().message);
    return lb ? std::move(lb).value() : LightBuffer{};
  }
};

}  // namespace

// Index 0 must give (0.5, 0.5). Index 1000000 checks that precision holds for large n, within
// 1e-6.
TEST(R2Sample, FollowsThePlasticSequenceFromOneHalf) {
  struct Case {
    uint64_t n;
    double x, y;
  };
  const Case cases[] = {
      {0, 0.5, 0.5},
      {1, 0.2548776662466927, 0.0698402909980532},
      {2, 0.0097553324933854, 0.6396805819961064},
      {1000000, 0.16624669276643544, 0.7909980532713234},
  };
  for (const Case& c : cases) {
    auto s = r2_sample(c.n);
    EXPECT_NEAR(s[0], c.x, 1e-6) << c.n;
    EXPECT_NEAR(s[1], c.y, 1e-6) << c.n;
  }
}

// 1280 bytes is 16 records of 80 bytes. The debug seed [0.500, 0.500] is r2_sample(0).
TEST_F(LightBufferTest, CreationBuildsTheRingAtFrameZero) {
  LightBuffer lb = make();
  for (uint32_t i = 0; i < kLightSlots; ++i) {
    ASSERT_TRUE(lb.storage_buffers[i] && lb.count_buffers[i]) << i;
    EXPECT_EQ(wgpuBufferGetSize(lb.storage_buffers[i].get()), 1280u);
    EXPECT_EQ(wgpuBufferGetUsage(lb.storage_buffers[i].get()), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
    EXPECT_EQ(wgpuBufferGetSize(lb.count_buffers[i].get()), 16u);
    EXPECT_EQ(wgpuBufferGetUsage(lb.count_buffers[i].get()), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  }
  ASSERT_TRUE(lb.environment_buffer);
  EXPECT_EQ(wgpuBufferGetSize(lb.environment_buffer.get()), 16u);
  EXPECT_TRUE(lb.bind_group_layout);
  EXPECT_TRUE(lb.bind_group);
  EXPECT_EQ(lb.frame_slot, 0u);
  EXPECT_EQ(lb.frame_counter, 0u);
  EXPECT_EQ(lb.light_count, 0u);
  EXPECT_TRUE(lb.cpu_lights.empty());
  EXPECT_EQ(format_light_buffer_debug(lb),
            "LightBuffer Debug Info:\n  Count: 0 lights\n  Frame: 0 (seed: [0.500, 0.500])\n\n");
}

// The slots run 1, 2, 0, 1, i.e. frame_counter mod 3. The seed is r2_sample of the new counter.
TEST_F(LightBufferTest, NextFrameRotatesThreeSlotsAndAdvancesTheSeed) {
  LightBuffer lb = make();
  const uint64_t slots[] = {1, 2, 0, 1};
  for (uint64_t i = 0; i < 4; ++i) {
    next_frame(lb);
    EXPECT_EQ(lb.frame_slot, slots[i]);
    EXPECT_EQ(lb.frame_counter, i + 1);
    EXPECT_EQ(lb.sequence_seed, r2_sample(i + 1));
  }
}

// A rejected 17-light update must leave the count, the CPU copy, the frame fields and the bind
// group unchanged. The accepted empty update replaces the bind group. The frame-1 seed prints
// rounded: 0.2549 → 0.255 and 0.0698 → 0.070.
TEST_F(LightBufferTest, UpdateTakesUpToSixteenLightsAndRefusesMoreWithoutChange) {
  LightBuffer lb = make();
  next_frame(lb);
  std::vector<LightGPU> lights;
  // Types cycle 0 to 6, and intensity i lets the check on cpu_lights[15] confirm that order is
  // kept.
  for (uint32_t i = 0; i < kMaxLights; ++i) lights.push_back(make_light(i % 7, float(i), {1, 1, 1}));
  auto ok = update_light_buffer(lb, device(), queue(), lights);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(lb.light_count, 16u);
  ASSERT_EQ(lb.cpu_lights.size(), 16u);
  EXPECT_EQ(lb.cpu_lights[15].intensity, 15.0f);
  const WGPUBindGroup current = lb.bind_group.get();

  lights.push_back(make_light(0, 1, {1, 1, 1}));
  auto refused = update_light_buffer(lb, device(), queue(), lights);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Too many lights: 17 (max 16)");
  EXPECT_EQ(lb.light_count, 16u);
  EXPECT_EQ(lb.cpu_lights.size(), 16u);
  EXPECT_EQ(lb.frame_slot, 1u);
  EXPECT_EQ(lb.frame_counter, 1u);
  EXPECT_EQ(lb.bind_group.get(), current);

  auto empty = update_light_buffer(lb, device(), queue(), {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(lb.light_count, 0u);
  EXPECT_TRUE(lb.cpu_lights.empty());
  EXPECT_NE(lb.bind_group.get(), current);
  EXPECT_EQ(format_light_buffer_debug(lb),
            "LightBuffer Debug Info:\n  Count: 0 lights\n  Frame: 1 (seed: [0.255, 0.070])\n\n");
}

// Each type prints its own fields to two decimals: -0.57735 → -0.58, 0.0051 → 0.01 and 0.126 →
// 0.13. Type 9 prints as Unknown with its code.
TEST_F(LightBufferTest, DebugTextDescribesEveryLightType) {
  LightBuffer lb = make();
  next_frame(lb);
  next_frame(lb);
  std::vector<LightGPU> lights;

  LightGPU sun = make_light(0, 3.0f, {1.0f, 0.9f, 0.8f});
  set3(sun.dir_ws, {-0.57f, -0.57735f, 0.0051f});
  lights.push_back(sun);

  LightGPU point = make_light(1, 2.5f, {0.25f, 0.5f, 0.75f});
  set3(point.pos_ws, {1.0f, 2.0f, -3.0f});
  point.range = 10.0f;
  lights.push_back(point);

  LightGPU spot = make_light(2, 1.0f, {1, 1, 1});
  set3(spot.pos_ws, {0, 5, 0});
  set3(spot.dir_ws, {0, -1, 0});
  spot.cone_cos[0] = 0.95f, spot.cone_cos[1] = 0.8f;
  spot.range = 20.0f;
  lights.push_back(spot);

  LightGPU env = make_light(3, 0.5f, {1, 1, 1});
  env.env_texture_index = 7;
  lights.push_back(env);

  LightGPU rect = make_light(4, 4.0f, {1, 1, 1});
  set3(rect.pos_ws, {0, 3, 0});
  set3(rect.dir_ws, {0, -1, 0});
  rect.area_half[0] = 1.5f, rect.area_half[1] = 0.5f;
  lights.push_back(rect);

  // Only type and area_half[0] differ from rect; the debug text prints area_half[0] as Radius.
  LightGPU disk = rect;
  disk.type_ = 5;
  disk.area_half[0] = 0.75f;
  lights.push_back(disk);

  LightGPU sphere = make_light(6, 1.0f, {1, 1, 1});
  set3(sphere.pos_ws, {-1, -2, -3});
  sphere.area_half[0] = 0.126f;
  lights.push_back(sphere);

  LightGPU odd = make_light(9, 1.234f, {0, 0, 0});
  lights.push_back(odd);

  ASSERT_TRUE(update_light_buffer(lb, device(), queue(), lights));
  EXPECT_EQ(format_light_buffer_debug(lb),
            "LightBuffer Debug Info:\n"
            "  Count: 8 lights\n"
            "  Frame: 2 (seed: [0.010, 0.640])\n"
            "\n"
            "  Light 0: Directional\n"
            "    Intensity: 3.00, Color: [1.00, 0.90, 0.80]\n"
            "    Direction: [-0.57, -0.58, 0.01]\n"
            "\n"
            "  Light 1: Point\n"
            "    Intensity: 2.50, Color: [0.25, 0.50, 0.75]\n"
            "    Position: [1.00, 2.00, -3.00], Range: 10.00\n"
            "\n"
            "  Light 2: Spot\n"
            "    Intensity: 1.00, Color: [1.00, 1.00, 1.00]\n"
            "    Position: [0.00, 5.00, 0.00], Direction: [0.00, -1.00, 0.00]\n"
            "    Cone: inner_cos=0.95, outer_cos=0.80, Range: 20.00\n"
            "\n"
            "  Light 3: Environment\n"
            "    Intensity: 0.50, Color: [1.00, 1.00, 1.00]\n"
            "    Texture Index: 7\n"
            "\n"
            "  Light 4: AreaRect\n"
            "    Intensity: 4.00, Color: [1.00, 1.00, 1.00]\n"
            "    Position: [0.00, 3.00, 0.00], Normal: [0.00, -1.00, 0.00]\n"
            "    Half-extents: width=1.50, height=0.50\n"
            "\n"
            "  Light 5: AreaDisk\n"
            "    Intensity: 4.00, Color: [1.00, 1.00, 1.00]\n"
            "    Position: [0.00, 3.00, 0.00], Normal: [0.00, -1.00, 0.00]\n"
            "    Radius: 0.75\n"
            "\n"
            "  Light 6: AreaSphere\n"
            "    Intensity: 1.00, Color: [1.00, 1.00, 1.00]\n"
            "    Position: [-1.00, -2.00, -3.00]\n"
            "    Radius: 0.13\n"
            "\n"
            "  Light 7: Unknown\n"
            "    Intensity: 1.23, Color: [0.00, 0.00, 0.00]\n"
            "    (Unknown light type: 9)\n"
            "\n");
}
