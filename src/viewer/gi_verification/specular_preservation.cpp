/*
 * Compares the brightest pixels of an OFF capture with the same pixels in an ON capture of 8-bit
 * RGBA. brightest_count fixes how many pixels count, specular_preservation_delta ranks the OFF
 * luminances and averages both images over those indices, and specular_preservation_text turns the
 * delta into PASS or FAIL.
 */
#include "viewer/gi_verification/specular_preservation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "util/format.hpp"

namespace mervane::viewer {
namespace {

float luminance(std::span<const uint8_t> px, size_t i) {
  return (0.2126f * px[i * 4] + 0.7152f * px[i * 4 + 1] + 0.0722f * px[i * 4 + 2]) / 255.0f;
}

}  // namespace

// (n + 99) / 100 rounds n / 100 up: 250 pixels give 3, and 1 pixel gives 1.
uint64_t brightest_count(uint64_t n) { return std::min<uint64_t>(n, (n + 99) / 100); }

float specular_preservation_delta(std::span<const uint8_t> off, std::span<const uint8_t> on) {
  // Only the pixel count both spans share is used; trailing bytes short of a whole pixel are
  // ignored.
  const size_t n = std::min(off.size(), on.size()) / 4;
  const size_t k = brightest_count(n);
  if (k == 0) return 0.0f;
  std::vector<float> off_y(n);
  for (size_t i = 0; i < n; ++i) off_y[i] = luminance(off, i);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  // A stable descending sort keeps equal luminances in pixel order, so the same k pixels are
  // chosen every time.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return off_y[a] > off_y[b]; });
  double sum_off = 0.0, sum_on = 0.0;
  for (size_t j = 0; j < k; ++j) {
    sum_off += off_y[order[j]];
    sum_on += luminance(on, order[j]);
  }
  // Both sums are in double and divided by the same k before the difference is taken.
  return static_cast<float>(std::abs(sum_on / k - sum_off / k));
}

std::string specular_preservation_text(float delta) {
  return std::string(delta <= 0.01f ? "PASS" : "FAIL") + " (delta=" + fmt::fixed(delta, 4) + ")";
}

}  // namespace mervane::viewer
