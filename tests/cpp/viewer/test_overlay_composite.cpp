/*
 * Table-driven tests of composite_overlay_layers, which blends a list of OverlayStackLayer into an
 * RGBA8 buffer of a given size and reports how many layers took part. Each case builds its layers
 * with layer, stack and hidden, runs the composite once, and compares chosen pixels, read back
 * with at, against bytes worked out by hand. A second test counts the pixels an extent covers on a
 * larger grid.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "viewer/terrain/overlay/stack/composite.hpp"

namespace mervane::viewer::terrain_scene {
namespace {

using Px = std::array<uint8_t, 4>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

OverlayStackLayer layer(std::vector<Px> texels, uint32_t w, float opacity = 1.0f, int32_t z = 0,
                        OverlayBlend mode = OverlayBlend::Normal,
                        std::optional<std::array<float, 4>> extent = std::nullopt) {
  OverlayStackLayer l;
  l.width = w;
  // The height comes from the texel count divided by the width; a width of 0 gives height 0 rather
  // than dividing by zero. For example, two texels at width 2 make a 2 x 1 layer.
  l.height = w ? static_cast<uint32_t>(texels.size()) / w : 0;
  for (const Px& p : texels) l.pixels.insert(l.pixels.end(), p.begin(), p.end());
  l.opacity = opacity;
  l.z_order = z;
  l.blend_mode = mode;
  l.extent = extent;
  return l;
}

Px at(const OverlayComposite& c, uint32_t w, uint32_t x, uint32_t y) {
  // Row-major RGBA offset: in a 4-wide buffer, pixel (1, 2) starts at (2 * 4 + 1) * 4 = 36.
  const size_t i = (static_cast<size_t>(y) * w + x) * 4;
  return {c.pixels[i], c.pixels[i + 1], c.pixels[i + 2], c.pixels[i + 3]};
}

struct Probe {
  uint32_t x, y;
  Px expected;
};

struct Case {
  std::string name;
  std::vector<OverlayStackLayer> layers;
  uint32_t width, height;
  uint32_t layer_count;
  std::vector<Probe> probes;
};

const Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

// Layers are move-only (they own GPU handles).
template <class... L>
std::vector<OverlayStackLayer> stack(L&&... l) {
  std::vector<OverlayStackLayer> v;
  (v.push_back(std::move(l)), ...);
  return v;
}

OverlayStackLayer hidden(OverlayStackLayer l) {
  l.visible = false;
  return l;
}

// Expected bytes worked out by hand from the blend formulas in f32.
std::vector<Case> cases() {
  const auto middle = std::array<float, 4>{0.25f, 0.25f, 0.75f, 0.75f};
  const auto nan_box = std::array<float, 4>{kNaN, kNaN, kNaN, kNaN};
  const auto column = std::array<float, 4>{0.5f, 0.0f, 0.5f, 1.0f};
  std::vector<Case> c;
  c.push_back({"extent covers its border texels only",
               stack(layer({kRed}, 1, 1.0f, 0, OverlayBlend::Normal, middle)), 4, 4, 1,
               {{0, 0, kClear}, {1, 1, kRed}, {3, 3, kRed}, {0, 2, kClear}, {2, 0, kClear}}});
  // The multiplied colour is 200*128/255 ≈ 100.4, 100 and 0; mixed half-way with the base this
  // gives 150.2, 100 and 25, which end as 150, 100 and 25.
  c.push_back({"multiply at half opacity",
               stack(layer({{200, 100, 50, 255}}, 1), layer({{128, 255, 0, 255}}, 1, 0.5f, 1, OverlayBlend::Multiply)),
               4, 4, 2, {{2, 2, {150, 100, 25, 255}}}});
  // The base channel picks the formula. Dark red 100 gives 2*100*200/255 ≈ 156.9, ending as 156.
  // Light green 200 gives 255 - 2*55*195/255 ≈ 170.9, ending as 170. Blue 30 gives 60.
  c.push_back({"overlay blend, dark and light channels",
               stack(layer({{100, 200, 30, 255}}, 1), layer({{200, 60, 255, 255}}, 1, 1.0f, 1, OverlayBlend::Overlay)),
               4, 4, 2, {{2, 2, {156, 170, 60, 255}}}});
  // The effective alpha is 128/255 * 0.5 ≈ 0.251, so red is 255*0.251 ≈ 64 and blue keeps
  // 255*0.749 ≈ 191.
  c.push_back({"normal over opaque with source alpha and opacity",
               stack(layer({kBlue}, 1), layer({{255, 0, 0, 128}}, 1, 0.5f, 1)), 4, 4, 2,
               {{1, 1, {64, 0, 191, 255}}}});
  // 255 * 0.5 = 127.5 is expected to end as 127 in every channel, alpha included.
  c.push_back({"half opacity over transparent black", stack(layer({{255, 255, 255, 255}}, 1, 0.5f)), 4, 4, 1,
               {{1, 1, {127, 127, 127, 127}}}});
  // Each output pixel x holds 255*x/4 cut down to a whole number: 0, 63, 127 and 191.
  c.push_back({"bilinear ramp between two texels", stack(layer({{0, 0, 0, 255}, {255, 255, 255, 255}}, 2)), 4, 1, 1,
               {{0, 0, {0, 0, 0, 255}}, {1, 0, {63, 63, 63, 255}}, {2, 0, {127, 127, 127, 255}},
                {3, 0, {191, 191, 191, 255}}}});
  // Sorted by z, the order is green, blue, red; red is drawn last because it was added after blue
  // at the same z.
  c.push_back({"z_order sorts, equal keys keep insertion order",
               stack(layer({kBlue}, 1, 1.0f, 1), layer({kGreen}, 1, 1.0f, 0), layer({kRed}, 1, 1.0f, 1)), 2, 2, 3,
               {{0, 0, kRed}}});
  // The layer count is 1: neither the faint layer nor the hidden layer counts.
  c.push_back({"faint and hidden layers are skipped",
               stack(layer({kGreen}, 1), layer({kRed}, 1, 0.0005f, 1), hidden(layer({kBlue}, 1, 1.0f, 2))), 2, 2, 1,
               {{1, 1, kGreen}}});
  // The transparent layer still counts (2), but the output keeps the green.
  c.push_back({"transparent source texel leaves the output",
               stack(layer({kGreen}, 1), layer({{255, 0, 0, 0}}, 1, 1.0f, 1)), 2, 2, 2, {{1, 1, kGreen}}});
  c.push_back({"NaN opacity is not composited", stack(layer({kRed}, 1, kNaN)), 2, 2, 0, {{0, 0, kClear}}});
  // Unlike the NaN opacity case above, this layer still counts as composited but covers no pixel.
  c.push_back({"NaN extent covers nothing", stack(layer({kRed}, 1, 1.0f, 0, OverlayBlend::Normal, nan_box)), 2, 2, 1,
               {{0, 0, kClear}, {1, 1, kClear}}});
  // At 0.5 of a 4-pixel row, the extent covers only column 2, and that column shows the first
  // texel, red.
  c.push_back({"zero-width extent samples the first texel",
               stack(layer({kRed, kBlue}, 2, 1.0f, 0, OverlayBlend::Normal, column)), 4, 1, 1,
               {{2, 0, kRed}, {1, 0, kClear}, {3, 0, kClear}}});
  c.push_back({"empty source reads as transparent", stack(layer({}, 0)), 2, 2, 1, {{0, 0, kClear}}});
  return c;
}

TEST(OverlayComposite, MatchesReferenceTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const OverlayComposite out = composite_overlay_layers(c.layers, c.width, c.height);
    ASSERT_EQ(out.pixels.size(), size_t{c.width} * c.height * 4);
    EXPECT_EQ(out.layer_count, c.layer_count);
    for (const Probe& p : c.probes) EXPECT_EQ(at(out, c.width, p.x, p.y), p.expected) << p.x << "," << p.y;
  }
}

// Both ends of the extent are included: 0.25 and 0.75 of 64 give columns and rows 16 to 48, which
// is 33 each.
TEST(OverlayComposite, ExtentCoversExactlyItsRectangle) {
  const auto out = composite_overlay_layers(
      stack(layer({kRed}, 1, 1.0f, 0, OverlayBlend::Normal, std::array<float, 4>{0.25f, 0.25f, 0.75f, 0.75f})), 64,
      64);
  size_t covered = 0;
  for (size_t i = 3; i < out.pixels.size(); i += 4) covered += out.pixels[i] != 0;
  EXPECT_EQ(covered, 33u * 33u);  // columns and rows 16 ..= 48
}

}  // namespace
}  // namespace mervane::viewer::terrain_scene
