/*
 * Tests mat4_inverse on known, random and zero matrices, and Vec3's two text forms, using local
 * column-major helpers as references.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/mat4.hpp"

using mervane::Mat4;

namespace {
Mat4 translation(float x, float y, float z) {
  Mat4 m = mervane::mat4_identity();
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}
// Reference product: entry (r, c) sums a(r,k)·b(k,c) and is stored at c*4+r. This is the same
// column-major order in which translation puts x, y, z at 12 to 14.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[c * 4 + r] += mervane::at(a, r, k) * mervane::at(b, k, c);
  return out;
}
}  // namespace

TEST(Mat4Inverse, KnownMatrices) {
  EXPECT_EQ(mervane::mat4_inverse(mervane::mat4_identity()), mervane::mat4_identity());
  EXPECT_EQ(mervane::mat4_inverse(translation(1, 2, 3)), translation(-1, -2, -3));
  Mat4 s = mervane::mat4_identity();
  s[0] = s[5] = s[10] = 2;
  Mat4 inv = mervane::mat4_inverse(s);
  EXPECT_EQ(inv[0], 0.5f);
  EXPECT_EQ(inv[5], 0.5f);
  EXPECT_EQ(inv[10], 0.5f);
  EXPECT_EQ(inv[15], 1.0f);
}

// A singular input is not reported as an error: every element comes out NaN.
TEST(Mat4Inverse, ZeroMatrixGivesNaNEverywhere) {
  Mat4 inv = mervane::mat4_inverse(Mat4{});
  for (float v : inv) EXPECT_TRUE(std::isnan(v));
}

TEST(Mat4Inverse, ProductWithRandomMatrixIsIdentity) {
  // The fixed seed makes the 200 trials the same on each run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-2, 2);
  for (int trial = 0; trial < 200; ++trial) {
    Mat4 m;
    for (float& v : m) v = d(rng);
    for (int i = 0; i < 4; ++i) m[i * 5] += 4;  // keep it well conditioned
    Mat4 p = multiply(m, mervane::mat4_inverse(m));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(mervane::at(p, r, c), r == c ? 1.0f : 0.0f, 1e-4f);
  }
}

// Whole values print with .0, and very small or large ones as a short exponent. The multi-line
// form puts each component on its own indented line with a trailing comma.
TEST(Vec3, TextForms) {
  mervane::Vec3 v{1, 0.5f, -2};
  EXPECT_EQ(v.display(), "Vec3(1.0, 0.5, -2.0)");
  EXPECT_EQ(v.display(true), "Vec3(\n    1.0,\n    0.5,\n    -2.0,\n)");
  EXPECT_EQ((mervane::Vec3{1e-5f, 1e16f, 0}).display(), "Vec3(1e-5, 1e16, 0.0)");
}
