#include "terrain/analysis/slope_aspect.hpp"

#include <algorithm>
#include <cmath>

#include "terrain/analysis/height_grid.hpp"
#include "terrain/analysis/row_split.hpp"

namespace mervane::terrain {
namespace {

constexpr float kHalfPi = 1.5707964f, kQuarterPi = 0.78539819f, kTwoPi = 6.2831855f, kPi = 3.1415927f;

// Degrees clamped to [0, top]; fmax/fmin drop a NaN operand, so NaN reads 0.
float clamp_degrees(float radians, float top) { return std::fmin(std::fmax(radians * 180.0f / kPi, 0.0f), top); }

// Wraps atan2(-dzdy, -dzdx) + pi/2 into [0, 2 pi); a flat sample faces 0.
float aspect_radians(float dzdx, float dzdy, float angle) {
  if (dzdx == 0.0f && dzdy == 0.0f) return 0.0f;
  float aspect = angle + kHalfPi;
  if (aspect < 0.0f)
    aspect += kTwoPi;
  else if (aspect >= kTwoPi)
    aspect -= kTwoPi;
  return aspect;
}

// atan of x in [-tan(pi/8), tan(pi/8)]: odd polynomial, within 2 ulp.
inline float atan_core(float x) {
  const float z = x * x;
  return (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * x + x;
}

// atan of t in [0, 1] (NaN stays NaN).
inline float atan_unit(float t) {
  const bool mid = t > 0.41421356f;
  return (mid ? kQuarterPi : 0.0f) + atan_core(mid ? (t - 1.0f) / (t + 1.0f) : t);
}

// Finite gradients in, slope and aspect in degrees out, in place: `a` holds
// dz/dx and becomes the slope, `b` holds dz/dy and becomes the aspect.
// Branch-free, so the compiler vectorises it; one clone per instruction set.
__attribute__((target_clones("avx2", "default"))) void finite_row(float* a, float* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float dzdx = a[i], dzdy = b[i];
    // slope: atan(v) for v >= 0, reduced around tan(3 pi/8) and tan(pi/8).
    const float v = std::sqrt(dzdx * dzdx + dzdy * dzdy);
    const bool big = v > 2.4142137f, mid = v > 0.41421356f;
    const float num = big ? -1.0f : (mid ? v - 1.0f : v);
    const float den = big ? v : (mid ? v + 1.0f : 1.0f);
    const float slope = (big ? kHalfPi : (mid ? kQuarterPi : 0.0f)) + atan_core(num / den);
    // aspect: atan2(y, x) with y = -dz/dy, x = -dz/dx from the octant of (|x|, |y|).
    const float x = -dzdx, y = -dzdy, ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
    const float t = (steep ? ax : ay) / (steep ? ay : ax);
    float angle = atan_unit(t);
    angle = steep ? kHalfPi - angle : angle;
    angle = x < 0.0f ? kPi - angle : angle;
    angle = std::copysign(angle, y);
    float aspect = angle + kHalfPi;
    aspect = aspect < 0.0f ? aspect + kTwoPi : (aspect >= kTwoPi ? aspect - kTwoPi : aspect);
    aspect = dzdx == 0.0f && dzdy == 0.0f ? 0.0f : aspect;
    a[i] = std::min(std::max(slope * 180.0f / kPi, 0.0f), 90.0f);
    b[i] = std::min(std::max(aspect * 180.0f / kPi, 0.0f), 360.0f);
  }
}

// The same with the library's atan and atan2, for rows holding a NaN or
// infinite gradient.
void exact_row(float* a, float* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const float dzdx = a[i], dzdy = b[i];
    const float slope = std::atan(std::sqrt(dzdx * dzdx + dzdy * dzdy));
    const float aspect = aspect_radians(dzdx, dzdy, std::atan2(-dzdy, -dzdx));
    a[i] = clamp_degrees(slope, 90.0f);
    b[i] = clamp_degrees(aspect, 360.0f);
  }
}

// Rows [r0, r1): the differences first, then the angles.
void slope_aspect_rows(const float* h, size_t width, size_t height, float dx, float dy, size_t r0, size_t r1,
                       float* slope, float* aspect) {
  const float dx2 = 2.0f * dx;
  for (size_t r = r0; r < r1; ++r) {
    const size_t rp = r == 0 ? 0 : r - 1, rn = std::min(r + 1, height - 1);
    const float* row = h + r * width;
    const float* up = h + rp * width;
    const float* down = h + rn * width;
    const float ddy = static_cast<float>(rn - rp) * dy;
    float* a = slope + r * width;
    float* b = aspect + r * width;
    a[0] = (row[1] - row[0]) / dx;
    for (size_t c = 1; c + 1 < width; ++c) a[c] = (row[c + 1] - row[c - 1]) / dx2;
    a[width - 1] = (row[width - 1] - row[width - 2]) / dx;
    bool finite = true;
    for (size_t c = 0; c < width; ++c) {
      b[c] = (down[c] - up[c]) / ddy;
      finite &= std::fabs(a[c]) <= 3.4028235e38f && std::fabs(b[c]) <= 3.4028235e38f;
    }
    if (finite)
      finite_row(a, b, width);
    else
      exact_row(a, b, width);
  }
}

}  // namespace

Result<void, std::string> compute_slope_aspect_into(std::span<const float> heights, size_t width, size_t height,
                                                    float dx, float dy, std::span<float> slope,
                                                    std::span<float> aspect) {
  constexpr const char* kTooSmall = "Width and height must be at least 3 for finite differences";
  if (auto failed = check_height_grid(heights, width, height, 3, kTooSmall, dx, dy)) return *failed;
  if (slope.size() != heights.size() || aspect.size() != heights.size())
    return std::string("Slope and aspect arrays must match the height array");
  for_row_parts(height, row_parts(height, heights.size()), [&](size_t, size_t r0, size_t r1) {
    slope_aspect_rows(heights.data(), width, height, dx, dy, r0, r1, slope.data(), aspect.data());
  });
  return {};
}

Result<std::vector<SlopeAspect>, std::string> compute_slope_aspect(std::span<const float> heights, size_t width,
                                                                  size_t height, float dx, float dy) {
  std::vector<float> slope(heights.size()), aspect(heights.size());
  if (auto done = compute_slope_aspect_into(heights, width, height, dx, dy, slope, aspect); !done)
    return done.error();
  std::vector<SlopeAspect> out(heights.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = {slope[i], aspect[i]};
  return out;
}

}  // namespace mervane::terrain
