// generate_tbn: per-vertex tangent frames of small indexed meshes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "mesh/tbn.hpp"

namespace mervane::tbn {
namespace {

// Builds a unit square in z = 0 with normals (0,0,normal_length). Setting mirrored makes u = 1 -
// x, so u runs against x.
std::vector<TbnVertex> square(bool mirrored, float normal_length = 1.0f) {
  std::vector<TbnVertex> v;
  for (Vec2f p : {Vec2f{0, 0}, Vec2f{1, 0}, Vec2f{1, 1}, Vec2f{0, 1}})
    v.push_back({{p.x, p.y, 0}, {0, 0, normal_length}, {mirrored ? 1 - p.x : p.x, p.y}});
  return v;
}

// Two triangles share the diagonal 0-2, and both wind counter-clockwise seen from +z.
const std::vector<uint32_t> kSquare = {0, 1, 2, 0, 2, 3};

void expect_vec(Vec3f a, Vec3f b) {
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  EXPECT_NEAR(a.z, b.z, 1e-6);
}

TEST(Tbn, FramesOfAFlatSquare) {
  struct Case {
    bool mirrored;
    Vec3f tangent, bitangent;
  };
  // Mirroring u flips both tangent and bitangent, so the bitangent still equals normal x tangent:
  // (0,0,1) x (-1,0,0) = (0,-1,0). Handedness therefore stays 1.
  for (const Case& c : {Case{false, {1, 0, 0}, {0, 1, 0}}, Case{true, {-1, 0, 0}, {0, -1, 0}}}) {
    const auto frames = generate_tbn(square(c.mirrored), kSquare);
    ASSERT_EQ(frames.size(), 4u);
    for (const TbnData& f : frames) {
      expect_vec(f.tangent, c.tangent);
      expect_vec(f.bitangent, c.bitangent);
      expect_vec(f.normal, {0, 0, 1});
      EXPECT_EQ(f.handedness, 1.0f);
    }
  }
}

// Vertex 4 lies in no triangle and gets the frame (1,0,0), (0,1,0). Normals of length 2 come out
// unit length, while the input vertices are left unmodified.
TEST(Tbn, UnusedVertexAndLongNormal) {
  auto v = square(false, 2.0f);
  v.push_back({{5, 5, 5}, {0, 0, 1}, {0, 0}});
  const auto frames = generate_tbn(v, kSquare);
  expect_vec(frames[4].tangent, {1, 0, 0});
  expect_vec(frames[4].bitangent, {0, 1, 0});
  expect_vec(frames[0].normal, {0, 0, 1});
  EXPECT_EQ(v[0].normal.z, 2.0f);
}

TEST(Tbn, EqualUvsContributeTheXAxisWeightedByArea) {
  // Triangle 0 has equal uvs (tangent (1, 0, 0)); triangle 1 proper uvs along +Y.
  std::vector<TbnVertex> v = {{{0, 0, 0}, {0, 0, 1}, {0, 0}},
                              {{4, 0, 0}, {0, 0, 1}, {0, 0}},
                              {{0, 4, 0}, {0, 0, 1}, {0, 0}},
                              {{0, 0, 0}, {0, 0, 1}, {0, 0}},
                              {{0, 1, 0}, {0, 0, 1}, {1, 0}},
                              {{-1, 0, 0}, {0, 0, 1}, {0, 1}}};
  // Vertices 0 and 3 share a position but not an index, so each of their frames sees only its own
  // triangle.
  const auto frames = generate_tbn(v, std::vector<uint32_t>{0, 1, 2, 3, 4, 5});
  expect_vec(frames[0].tangent, {1, 0, 0});
  expect_vec(frames[3].tangent, {0, 1, 0});
}

TEST(Tbn, TangentNearlyAlongTheNormalKeepsItsProjectedDirection) {
  // A triangle in the YZ plane whose uv tangent is (0, 1e-4, 1), against vertex
  // normals (0, 0, 1): the projection (0, 1e-4, 0) is short but not zero, so
  // its unit direction (0, 1, 0) is the tangent, not the fallback axis.
  const std::vector<TbnVertex> v = {{{0, 0, 0}, {0, 0, 1}, {0, 0}},
                                    {{0, 0, 1}, {0, 0, 1}, {1, -1e-4f}},
                                    {{0, 1, 0}, {0, 0, 1}, {0, 1}}};
  // The bitangent is normal x tangent: (0,0,1) x (0,1,0) = (-1,0,0).
  for (const TbnData& f : generate_tbn(v, std::vector<uint32_t>{0, 1, 2})) {
    expect_vec(f.tangent, {0, 1, 0});
    expect_vec(f.bitangent, {-1, 0, 0});
  }
}

TEST(Tbn, BrokenPreconditionsAreFatal) {
  const auto v = square(false);
  // Two kinds of input throw std::logic_error instead of returning an error: an index count that
  // is not a multiple of three, and index 4 when there are only four vertices.
  EXPECT_THROW(generate_tbn(v, std::vector<uint32_t>{0, 1}), std::logic_error);
  EXPECT_THROW(generate_tbn(v, std::vector<uint32_t>{0, 1, 4}), std::logic_error);
  try {
    generate_tbn(v, std::vector<uint32_t>{0, 1, 2, 3});
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Indices must form triangles");
  }
}

}  // namespace
}  // namespace mervane::tbn
