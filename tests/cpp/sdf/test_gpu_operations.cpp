// The WGSL library's union and smooth union choose the material as the CPU
// evaluation does: the nearer operand's, the left one on a tie, the right one
// when the left distance is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sdf/operations.hpp"
#include "shaders/assembly.hpp"
#include "../gpu/compute_readback.hpp"
#include "../gpu/gpu_fixture.hpp"

namespace mervane::sdf {
namespace {

// Input i: (a, b, k, unused); output i: (union material, smooth union
// material, smooth union distance, 0), materials 1 (left) and 2 (right).
constexpr const char* kUnions = R"(
@group(0) @binding(0) var<storage, read> cases: array<vec4<f32>>;
@group(0) @binding(1) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  let i = id.x;
  if (i >= arrayLength(&cases)) {
    return;
  }
  let c = cases[i];
  let a = CsgResult(c.x, 1u);
  let b = CsgResult(c.y, 2u);
  let u = csg_union(a, b);
  let s = csg_smooth_union(a, b, c.z);
  out[i] = vec4<f32>(f32(u.material_id), f32(s.material_id), s.distance, 0.0);
}
)";

class SdfGpuOperations : public gpu_test::GpuTest {};

TEST_F(SdfGpuOperations, SmoothUnionTakesTheNearerMaterialLikeUnion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a, b, k;
    uint32_t material;
  };
  const Case cases[] = {
      {-0.5f, 4.0f, 0.2f, 1},  // inside the left solid, far from the right one
      {4.0f, -0.5f, 0.2f, 2},  // and the other way round
      {1.0f, 3.0f, 0.0f, 1},   {3.0f, 1.0f, -1.0f, 2}, {1.0f, -1.0f, 0.0f, 2},
      {0.5f, 0.5f, 1.0f, 1},   // a tie: left
      {0.0f, 2.0f, 1.0f, 1},   {1e-7f, -1e-7f, 0.5f, 2},
      {nan, 2.0f, 0.0f, 2},    {nan, -2.0f, 0.5f, 2},
  };
  std::vector<float> input;
  for (const Case& c : cases) input.insert(input.end(), {c.a, c.b, c.k, 0.0f});

  const std::string program = shaders::assemble("sdf/sdf_operations.wgsl") + kUnions;
  auto buffer = gpu::create_buffer_with_data(device(), "test-sdf-union-cases", input.data(),
                                             input.size() * sizeof(float), WGPUBufferUsage_Storage);
  ASSERT_TRUE(buffer);
  std::vector<WGPUBindGroupEntry> entries(1);
  entries[0].binding = 0;
  entries[0].buffer = buffer->get();
  entries[0].size = input.size() * sizeof(float);
  const auto out = gpu_test::run_compute_vec4(device(), queue(), program, entries, 1, std::size(cases));
  ASSERT_EQ(out.size(), std::size(cases));

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const CsgResult cpu = apply_csg_operation(kSmoothUnion, {c.a, 1}, {c.b, 2}, c.k);
    const CsgResult cpu_union = apply_csg_operation(kUnion, {c.a, 1}, {c.b, 2}, 0.0f);
    EXPECT_EQ(cpu.material_id, c.material) << "case " << i;
    EXPECT_EQ(cpu_union.material_id, c.material) << "case " << i;
    EXPECT_EQ(out[i][0], static_cast<float>(c.material)) << "WGSL union, case " << i;
    EXPECT_EQ(out[i][1], static_cast<float>(c.material)) << "WGSL smooth union, case " << i;
    if (!std::isnan(c.a)) {
      EXPECT_NEAR(out[i][2], cpu.distance, 1e-6f) << "case " << i;
    }
  }
}

}  // namespace
}  // namespace mervane::sdf
