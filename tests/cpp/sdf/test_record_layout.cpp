// The CPU records and the WGSL library's structs agree: a compute shader
// compiled with the library reads the second record of each list field by
// field and writes it back, with the kind and operation constants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdf/records.hpp"
#include "shaders/assembly.hpp"
#include "../gpu/compute_readback.hpp"
#include "../gpu/gpu_fixture.hpp"

namespace mervane::sdf {
namespace {

// Copies the record at index 1 of each list out as words: words 0 to 19 hold the primitive's type,
// material, padding and 16 parameters, 20 to 27 the node, and 28 to 39 the twelve kind and
// operation constants.
constexpr const char* kEcho = R"(
@group(0) @binding(0) var<storage, read> prims: array<SdfPrimitive>;
@group(0) @binding(1) var<storage, read> nodes: array<CsgNode>;
@group(0) @binding(2) var<storage, read_write> out: array<vec4<u32>>;

fn params4(i: u32) -> vec4<u32> {
  return vec4<u32>(bitcast<u32>(prims[1].params[i]), bitcast<u32>(prims[1].params[i + 1u]),
                   bitcast<u32>(prims[1].params[i + 2u]), bitcast<u32>(prims[1].params[i + 3u]));
}

@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
  if (id.x != 0u) {
    return;
  }
  let p = prims[1];
  out[0] = vec4<u32>(p.primitive_type, p.material_id, p._pad.x, p._pad.y);
  for (var i = 0u; i < 4u; i = i + 1u) {
    out[1u + i] = params4(4u * i);
  }
  let n = nodes[1];
  out[5] = vec4<u32>(n.operation, n.left_child, n.right_child, bitcast<u32>(n.smoothing));
  out[6] = vec4<u32>(n.material_id, n.is_leaf, n._pad.x, n._pad.y);
  out[7] = vec4<u32>(SDF_SPHERE, SDF_BOX, SDF_CYLINDER, SDF_PLANE);
  out[8] = vec4<u32>(SDF_TORUS, SDF_CAPSULE, CSG_UNION, CSG_INTERSECTION);
  out[9] = vec4<u32>(CSG_SUBTRACTION, CSG_SMOOTH_UNION, CSG_SMOOTH_INTERSECTION, CSG_SMOOTH_SUBTRACTION);
}
)";

class SdfRecordLayout : public gpu_test::GpuTest {};

TEST_F(SdfRecordLayout, WgslReadsTheCpuRecordsFieldByField) {
  // Every word distinct, the padding included, so a shifted field shows.
  SdfPrimitive prims[2];
  prims[1].primitive_type = 5;
  prims[1].material_id = 77;
  prims[1]._pad[0] = 0xA1;
  prims[1]._pad[1] = 0xA2;
  // Parameters 1.5 to 16.5 differ from one another and from the integer fields.
  for (int i = 0; i < 16; ++i) prims[1].params[i] = 1.5f + static_cast<float>(i);
  CsgNode nodes[2];
  nodes[1] = {.operation = 4, .left_child = 11, .right_child = 12, .smoothing = 0.25f, .material_id = 13,
              .is_leaf = 1, ._pad = {0xB1, 0xB2}};

  const std::string program = shaders::assemble("sdf/sdf_operations.wgsl") + kEcho;
  auto prim_buffer = gpu::create_buffer_with_data(device(), "test-sdf-primitives", prims, sizeof(prims),
                                                  WGPUBufferUsage_Storage);
  auto node_buffer =
      gpu::create_buffer_with_data(device(), "test-sdf-nodes", nodes, sizeof(nodes), WGPUBufferUsage_Storage);
  ASSERT_TRUE(prim_buffer && node_buffer);
  std::vector<WGPUBindGroupEntry> entries(2);
  entries[0].binding = 0;
  entries[0].buffer = prim_buffer->get();
  entries[0].size = sizeof(prims);
  entries[1].binding = 1;
  entries[1].buffer = node_buffer->get();
  entries[1].size = sizeof(nodes);
  const auto out = gpu_test::run_compute_vec4(device(), queue(), program, entries, 2, 10);
  ASSERT_EQ(out.size(), 10u);

  uint32_t words[40];
  // Ten vec4 outputs give exactly these 40 words.
  std::memcpy(words, out.data(), sizeof(words));
  // A byte comparison, so reordered, shifted or resized fields, padding included, all fail.
  EXPECT_EQ(std::memcmp(words, &prims[1], sizeof(SdfPrimitive)), 0);
  EXPECT_EQ(std::memcmp(words + 20, &nodes[1], sizeof(CsgNode)), 0);
  const uint32_t constants[] = {kSphere,        kBox,          kCylinder,    kPlane,
                                kTorus,         kCapsule,      kUnion,       kIntersection,
                                kSubtraction,   kSmoothUnion,  kSmoothIntersection, kSmoothSubtraction};
  // Words 28 onward must match the CPU constants in the shader's order.
  for (size_t i = 0; i < std::size(constants); ++i) EXPECT_EQ(words[28 + i], constants[i]) << "constant " << i;
}

}  // namespace
}  // namespace mervane::sdf
