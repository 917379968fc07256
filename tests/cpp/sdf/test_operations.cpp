// Evaluation paths that the Python classes cannot reach: unknown kind and
// operation codes, and a leaf whose primitive is missing.
#include <gtest/gtest.h>

#include <cmath>

#include "sdf/operations.hpp"

namespace mervane::sdf {
namespace {

TEST(SdfEvaluation, UnknownKindIsFarAndUnknownOperationIsUnion) {
  SdfPrimitive odd = make_sphere({0, 0, 0}, 1.0f, 3);
  odd.primitive_type = 6;
  EXPECT_EQ(evaluate_sdf_primitive({0, 0, 0}, odd), kFar);

  const struct {
    uint32_t operation;
    float a, b;
    float distance;
    uint32_t material;
  } cases[] = {{6, 1.0f, 2.0f, 1.0f, 1}, {99, 2.0f, 1.0f, 1.0f, 2}, {0xFFFFFFFF, 1.0f, 1.0f, 1.0f, 1}};
  for (const auto& c : cases) {
    const CsgResult r = apply_csg_operation(c.operation, {c.a, 1}, {c.b, 2}, 0.5f);
    EXPECT_EQ(r.distance, c.distance) << c.operation;
    EXPECT_EQ(r.material_id, c.material) << c.operation;
  }
}

TEST(SdfEvaluation, LeafWithoutItsPrimitiveKeepsItsMaterial) {
  SdfScene scene;
  scene.add_primitive(make_sphere({0, 0, 0}, 1.0f, 3));
  scene.primitives.clear();
  const CsgResult r = evaluate(scene, {2, 0, 0});
  EXPECT_EQ(r.distance, kFar);
  EXPECT_EQ(r.material_id, 3u);

  // The same through the cycle-safe walk (a root that names itself).
  scene.add_operation(7, 0, 1, 0.0f, 9);
  const CsgResult walked = evaluate(scene, {2, 0, 0});
  EXPECT_EQ(walked.distance, kFar);
  EXPECT_EQ(walked.material_id, 3u);
}

}  // namespace
}  // namespace mervane::sdf
