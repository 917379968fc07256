// The CPU sphere tracer on scenes Python cannot build, and its size rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sdf/sphere_trace.hpp"

namespace mervane::sdf {
namespace {

TEST(SphereTrace, PrimitivesWithoutNodesAreBackground) {
  SdfScene scene;
  scene.primitives.push_back(make_sphere({0, 0, 0}, 50.0f, 2));  // would contain the camera
  std::vector<uint8_t> rgba(3 * 2 * 4);
  sphere_trace(scene, {}, 3, 2, rgba.data());
  for (size_t i = 0; i < rgba.size(); i += 4)
    EXPECT_EQ((std::array<uint8_t, 4>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}), kBackground);
  scene.add_primitive(make_sphere({0, 0, 0}, 50.0f, 2));
  sphere_trace(scene, {}, 3, 2, rgba.data());
  EXPECT_EQ(rgba[1], 204);
}

TEST(SphereTrace, ImageBytesRefuseSizesBeyondSigned64Bits) {
  EXPECT_EQ(image_bytes(3, 2), 24u);
  EXPECT_EQ(image_bytes(UINT32_MAX, 1u << 20), size_t{UINT32_MAX} << 22);
  EXPECT_FALSE(image_bytes(UINT32_MAX, UINT32_MAX).has_value());
  EXPECT_FALSE(image_bytes(1u << 31, 1u << 30).has_value());  // 2^63 bytes
  EXPECT_TRUE(image_bytes(1u << 31, (1u << 30) - 1).has_value());
}

}  // namespace
}  // namespace mervane::sdf
