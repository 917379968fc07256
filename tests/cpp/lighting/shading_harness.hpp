#pragma once
// A compute harness over the assembled shading library: one dispatch runs a
// list of cases, each calling one library function, and gives one vec4 per
// case. Its fixed inputs (a shadow map, the image-based-lighting cubes and
// BRDF table) are small and regular, so shading_reference samples them exactly.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../gpu/gpu_fixture.hpp"
#include "lighting/light_buffer.hpp"
#include "shading_reference.hpp"

namespace mervane::shading_test {

namespace ref = mervane::shading_ref;
using lighting::LightGPU;
using lighting::ShadingParamsGPU;

enum Kind : uint32_t {
  kBrdf = 0,
  kLightContribution = 1,
  kPcf = 2,
  kIbl = 3,
  kMetadata = 4,
  kRecordRow = 5,
  kDirectLight = 6,
  kShadowVis = 7,
  kLighting = 8,
  kSample = 9,  // row: shading_ref::Sampler
};

struct HarnessCase {
  uint32_t kind = 0, index = 0, row = 0, extra = 0;
  ShadingParamsGPU params;
  float a[4]{}, b[4]{}, c[4]{}, d[4]{}, e[4]{}, f[4]{}, g[4]{}, h[4]{}, i[4]{};
};
static_assert(sizeof(HarnessCase) == 192);
static_assert(offsetof(HarnessCase, params) == 16 && offsetof(HarnessCase, a) == 48);

using Vec4 = std::array<float, 4>;

inline void put(float* dst, Vec3f v, float w = 0.0f) { dst[0] = v.x, dst[1] = v.y, dst[2] = v.z, dst[3] = w; }
inline Vec3f xyz(const float* v) { return {v[0], v[1], v[2]}; }
inline Vec3f unit(float x, float y, float z) { return normalize(Vec3f{x, y, z}); }

// Maps and the shadow map that every case reads; sizes small and uniform
// per cube face so the reference can sample them exactly.
constexpr uint32_t kShadowSize = 8;
constexpr uint32_t kSpecularSize = 32, kSpecularLevels = 4, kIrradianceSize = 8, kLutSize = 8;

ref::IblMaps ibl_maps();
ref::DepthGrid shadow_grid();

// q = (0.5 x + 0.1, 0.5 y - 0.1, 0.25 z + 0.5), w = 1.
inline const ref::Mat4Cols kShadowMatrix{{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.25f, 0}, {0.1f, -0.1f, 0.5f, 1}}};

// World position whose kShadowMatrix projection is the centre of texel (tx, ty)
// at `depth`, once moved by normal_bias along +Z and biased.
inline Vec3f world_at_texel(float tx, float ty, float depth, float bias, float normal_bias) {
  const float qx = 2.0f * (tx + 0.5f) / kShadowSize - 1.0f, qy = 1.0f - 2.0f * (ty + 0.5f) / kShadowSize;
  return {(qx - 0.1f) / 0.5f, (qy + 0.1f) / 0.5f, (depth + bias - 0.5f) / 0.25f - normal_bias};
}

inline void put_matrix(HarnessCase& c, const ref::Mat4Cols& m) {
  std::memcpy(c.c, m[0].data(), 16), std::memcpy(c.d, m[1].data(), 16);
  std::memcpy(c.e, m[2].data(), 16), std::memcpy(c.f, m[3].data(), 16);
}

// The compiled harness and its fixed inputs, made once per process.
class Harness {
 public:
  static Harness& get(WGPUDevice device, WGPUQueue queue);
  virtual ~Harness() = default;
  // Empty when the library and the harness compiled.
  virtual const std::string& error() const = 0;
  // One result per case; the light buffer's bind group goes to group 0.
  virtual std::vector<Vec4> run(const std::vector<HarnessCase>& cases, WGPUBindGroup lights) = 0;
};

// Tests on the harness, each with a fresh light buffer.
class ShadingHarness : public gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    harness_ = &Harness::get(device(), queue());
    ASSERT_EQ(harness_->error(), "");
    auto lb = lighting::create_light_buffer(cache());
    ASSERT_TRUE(lb) << lb.error().message;
    lights_ = std::move(lb).value();
  }

  std::vector<Vec4> run(const std::vector<HarnessCase>& cases) {
    return harness_->run(cases, lights_.bind_group.get());
  }

  static void expect_close(const Vec4& got, const Vec4& want, int channels, float rel, float abs,
                           const std::string& what) {
    for (int i = 0; i < channels; ++i)
      EXPECT_NEAR(got[i], want[i], abs + rel * std::fabs(want[i])) << what << " channel " << i;
  }

  Harness* harness_ = nullptr;
  lighting::LightBuffer lights_;
};

}  // namespace mervane::shading_test
