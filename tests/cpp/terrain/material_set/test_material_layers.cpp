/*
 * Tests load_material_layers end to end. It reads one image file per material layer, and for any
 * file it cannot use it logs a warning and falls back to a solid colour. The first usable image's
 * size, capped per side and by a memory budget, becomes the size of every layer. Each layer's
 * levels are reached through for_each_material_level, and each level is the one before it
 * resampled with Lanczos-3, down to 1x1. Warnings and info lines are captured with CaptureLog and
 * compared as exact strings, and resolve_material_layout is also checked on its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../util/capture_log.hpp"
#include "../../gi_verification/scratch_dir.hpp"
#include "../../util/image_fixtures.hpp"
#include "../../util/scoped_env.hpp"
#include "material_fixtures.hpp"
#include "terrain/material_set/material_layers.hpp"
#include "util/image_decode.hpp"
#include "util/image_resize.hpp"

namespace {

using namespace mervane;
using namespace mervane::render;
using namespace mervane::test;
using mervane::log::Level;

// One level of one layer, copied out of the callback so tests can compare it after iterating.
struct LevelSeen {
  uint32_t level, width, height;
  std::vector<uint8_t> texels;
};

std::vector<LevelSeen> levels_of(const MaterialLayers& layers, uint32_t layer) {
  std::vector<LevelSeen> out;
  for_each_material_level(layers, layer, [&](uint32_t level, const Rgba8Image& t) {
    out.push_back({level, t.width, t.height, t.pixels});
  });
  return out;
}

// v is compared again every four bytes, so each RGBA texel must equal it; an empty buffer passes.
bool all_texels_are(const std::vector<uint8_t>& texels, std::array<uint8_t, 4> v) {
  for (size_t i = 0; i < texels.size(); ++i)
    if (texels[i] != v[i % 4]) return false;
  return true;
}

TEST(MaterialLayers, WithoutTextureFilesEveryLayerIsSolidAt512) {
  ScratchDir dir;
  // The material directory points at an empty scratch directory, so every file of the default set
  // is missing.
  ScopedEnv env("MERVANE_MATERIAL_DIR", dir.path().c_str());
  auto set = terrain_default_material_set();
  CaptureLog log;
  MaterialLayers layers = load_material_layers(*set);

  const std::vector<std::string> warnings = log.messages(Level::Warn);
  // One warning per layer: four layers, four missing files.
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_EQ(warnings[0], "Failed to load terrain material texture '" + dir.file("rock_albedo.png") +
                             "': No such file or directory (os error 2)");
  EXPECT_EQ(log.records[0].target, "mervane::render::material_set::gpu");
  // 4 layers x 4 bytes x the 349525 texels of a 512 chain.
  EXPECT_EQ(log.messages(Level::Info).at(0), "Memory usage: 5.33 MiB / 512 MiB (tier: Materials::Ultra)");

  const MaterialLayout& l = layers.layout;
  EXPECT_EQ(l.width, 512u);
  EXPECT_EQ(l.height, 512u);
  EXPECT_EQ(l.layer_count, 4u);
  // 512 halves nine times to reach 1, which gives ten levels.
  EXPECT_EQ(l.mip_count, 10u);
  // The 512 chain holds 262144 + 65536 + ... + 1 texels. Times 4 layers and 4 bytes that is
  // 5592400 bytes, and 5592400 / 1048576 gives the 5.33 MiB logged above.
  EXPECT_EQ(l.total_bytes, 5592400u);
  EXPECT_EQ(layers.solid[0], (std::array<uint8_t, 4>{71, 66, 61, 255}));
  const std::vector<LevelSeen> rock = levels_of(layers, 0);
  ASSERT_EQ(rock.size(), 10u);
  EXPECT_EQ(rock.back().width, 1u);
  for (const LevelSeen& s : rock) EXPECT_TRUE(all_texels_are(s.texels, {71, 66, 61, 255})) << s.level;
  // Layer heights spread evenly from 0 to 1 as k / (n - 1), here in thirds.
  EXPECT_EQ(material_layer_heights(4), (std::array<float, 4>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));
}

TEST(MaterialLayers, CustomColourClampsAndRoundsIntoOneLayer) {
  auto set = custom_material_set({1.2f, 0.5f, -1.0f}, 0.0f, 0.5f);
  MaterialLayers layers = load_material_layers(*set);
  EXPECT_EQ(layers.layout.layer_count, 1u);
  // Each channel is clamped to 0 to 1, scaled by 255 and rounded: 1.2 gives 255, 0.5 gives 127.5
  // and so 128, and -1.0 gives 0. Alpha is 255.
  EXPECT_EQ(layers.solid[0], (std::array<uint8_t, 4>{255, 128, 0, 255}));
  // With one layer every height is 0, and with two they are 0 and 1; entries past the layer count
  // stay 0.
  EXPECT_EQ(material_layer_heights(1), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(material_layer_heights(2), (std::array<float, 4>{0, 1, 0, 0}));
}

TEST(MaterialLayers, PillowPngAndJpegBecomeLayerData) {
  ScratchDir dir;
  // A .png file holding plain text is refused because its format cannot be determined.
  write_bytes(dir.file("notes.png"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  MaterialSet set = material_set_of({std::nullopt, image_fixture("rgb.png"), image_fixture("baseline.jpg"),
                                     dir.file("notes.png")});
  CaptureLog log;
  MaterialLayers layers = load_material_layers(set);
  EXPECT_EQ(log.messages(Level::Warn),
            std::vector<std::string>{"Failed to load terrain material texture '" + dir.file("notes.png") +
                                     "': The image format could not be determined"});

  // The first layer with an image (7x5) decides the size.
  EXPECT_EQ(layers.layout.width, 7u);
  EXPECT_EQ(layers.layout.height, 5u);
  // 7x5 halves to 3x2 and then to 1x1, so there are three levels.
  EXPECT_EQ(layers.layout.mip_count, 3u);
  EXPECT_FALSE(layers.images[0]);
  EXPECT_EQ(levels_of(layers, 1)[0].texels, read_bytes(image_fixture("rgb.png.rgba")));
  // The 19x13 JPEG is resized to the 7x5 size set by the PNG and compared within 2 per byte.
  Rgba8Image jpeg{19, 13, read_bytes(image_fixture("baseline.jpg.rgba"))};
  const std::vector<uint8_t> expected = resize_lanczos3(jpeg, 7, 5).pixels;
  const std::vector<uint8_t> got = levels_of(layers, 2)[0].texels;
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 2) << i;
  // The unreadable file leaves its layer filled with that material's solid texel.
  EXPECT_TRUE(all_texels_are(levels_of(layers, 3)[0].texels, layers.solid[3]));
  EXPECT_EQ(layers.solid[3], solid_material_texel(set.materials[3].base_color));

  // Each further level is the previous one resampled.
  const std::vector<LevelSeen> chain = levels_of(layers, 1);
  ASSERT_EQ(chain.size(), 3u);
  Rgba8Image level0{7, 5, chain[0].texels};
  Rgba8Image level1 = resize_lanczos3(level0, 3, 2);
  EXPECT_EQ(chain[1].texels, level1.pixels);
  EXPECT_EQ(chain[2].texels, resize_lanczos3(level1, 1, 1).pixels);
}

// Files whose header claims an absurd size, or that are no regular file, are
// refused before any pixel memory is taken: a warning, a solid layer, and the
// next readable image decides the size.
TEST(MaterialLayers, RefusedFilesLeaveSolidLayersAndDoNotDecideTheSize) {
  ScratchDir dir;
  // 20000 per side is over the 16384 limit, so the header alone is enough to refuse the file.
  write_bytes(dir.file("huge.png"), png_with_header(20000, 20000, {0x78, 0x9c, 0x03, 0x00}));
  // 8000 x 8000 = 64,000,000 pixels stays under 67,108,864, so this file passes the size check and
  // is refused only because its data is too short.
  const std::vector<uint8_t> thin = png_with_header(8000, 8000, {0x78, 0x9c, 0x03, 0x00});
  write_bytes(dir.file("thin.png"), thin);
  // mkfifo creates a named pipe at pipe.png, which the loader refuses as not a regular file.
  ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
  write_pattern_png(dir.file("small.png"), 16, 8);
  MaterialSet set = material_set_of({dir.file("huge.png"), dir.file("thin.png"), dir.file("pipe.png"),
                                     dir.file("small.png")});
  CaptureLog log;
  MaterialLayers layers = load_material_layers(set);
  const std::string head = "Failed to load terrain material texture '";
  EXPECT_EQ(log.messages(Level::Warn),
            (std::vector<std::string>{
                head + dir.file("huge.png") +
                    "': PNG: image of 20000x20000 exceeds the decoding limit (16384 per side, 67108864 pixels)",
                head + dir.file("thin.png") + "': PNG: image data of " + std::to_string(thin.size()) +
                    " bytes is too short for a 8000x8000 image",
                head + dir.file("pipe.png") + "': not a regular file"}));
  // The first three layers are refused, so the fourth image, 16x8, sets the size.
  EXPECT_EQ(layers.layout.width, 16u);
  EXPECT_EQ(layers.layout.height, 8u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_FALSE(layers.images[k]) << k;
    EXPECT_TRUE(all_texels_are(levels_of(layers, k)[0].texels, solid_material_texel(set.materials[k].base_color)));
  }
  EXPECT_TRUE(layers.images[3]);
}

TEST(MaterialLayers, TheFirstImageDecidesAndLaterOnesAreResampled) {
  ScratchDir dir;
  write_pattern_png(dir.file("a.png"), 300, 300);
  const std::vector<uint8_t> big = write_pattern_png(dir.file("b.png"), 1024, 1024);
  MaterialSet set = material_set_of({dir.file("a.png"), dir.file("b.png")});
  CaptureLog log;
  MaterialLayers layers = load_material_layers(set);
  EXPECT_EQ(layers.layout.width, 300u);
  EXPECT_EQ(layers.layout.height, 300u);
  // 300 halves to 150, 75, 37, 18, 9, 4, 2 and 1, which gives nine levels.
  EXPECT_EQ(layers.layout.mip_count, 9u);
  // The later 1024x1024 image is resampled to the 300x300 set by the first.
  EXPECT_EQ(levels_of(layers, 1)[0].texels, resize_lanczos3({1024, 1024, big}, 300, 300).pixels);
  EXPECT_TRUE(log.messages(Level::Warn).empty());
}

TEST(MaterialLayers, OversizedImagesAreCappedPerSide) {
  ScratchDir dir;
  // Width 8192 is over the 4096 per-side cap at tier Ultra. Height 1024 is within it and is kept,
  // so the aspect ratio changes.
  write_pattern_png(dir.file("wide.png"), 8192, 1024);
  MaterialSet set = material_set_of({dir.file("wide.png"), std::nullopt});
  CaptureLog log;
  MaterialLayers layers = load_material_layers(set);
  EXPECT_EQ(log.messages(Level::Warn),
            std::vector<std::string>{
                "Material textures exceed memory budget: 8192x1024 -> 4096x1024 (max dim: 4096, tier Ultra)"});
  EXPECT_EQ(log.messages(Level::Info).at(0), "Material textures resolved to 4096x1024 (tier Ultra) from 8192x1024");
  EXPECT_EQ(layers.layout.width, 4096u);
  EXPECT_EQ(layers.layout.height, 1024u);
  // The level count follows the larger side: 4096 gives 13.
  EXPECT_EQ(layers.layout.mip_count, 13u);
  EXPECT_EQ(layers.images[0]->width, 4096u);
}

TEST(MaterialLayers, LevelsShrinkToOneTexel) {
  ScratchDir dir;
  write_pattern_png(dir.file("small.png"), 100, 60);
  MaterialLayers layers = load_material_layers(material_set_of({dir.file("small.png")}));
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (const LevelSeen& s : levels_of(layers, 0)) sizes.emplace_back(s.width, s.height);
  // Each side halves, rounding down, and stays at 1 once it gets there; the height reaches 1 one
  // level before the width.
  EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {100, 60}, {50, 30}, {25, 15}, {12, 7}, {6, 3}, {3, 1}, {1, 1}}));
}

TEST(MaterialLayers, OnlyTheFirstFourMaterialsAreUsed) {
  // Five materials: the fifth is dropped with a warning and only four layers are built.
  MaterialSet set = material_set_of({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  CaptureLog log;
  MaterialLayers layers = load_material_layers(set);
  EXPECT_EQ(log.messages(Level::Warn),
            std::vector<std::string>{
                "MaterialSet has 5 materials; only the first 4 will be used for terrain rendering"});
  EXPECT_EQ(layers.layout.layer_count, 4u);
  EXPECT_EQ(layers.solid.size(), 4u);
}

TEST(MaterialLayers, LayoutFollowsTheCapAndTheBudget) {
  struct Case {
    uint32_t w0, h0, layers;
    uint32_t w, h, mips;
    MaterialTier tier;
  } cases[] = {
      {512, 512, 4, 512, 512, 10, MaterialTier::Ultra},
      {1, 1, 1, 1, 1, 1, MaterialTier::Ultra},
      {0, 7, 1, 1, 7, 3, MaterialTier::Ultra},
      {100000, 3, 2, 4096, 3, 13, MaterialTier::Ultra},
      {4096, 4096, 4, 4096, 4096, 13, MaterialTier::Ultra},  // 357,913,936 bytes: within 384 MiB
      {4096, 4096, 5, 2048, 2048, 12, MaterialTier::High},   // over the budget: one halving
      {4096, 300, 1000, 256, 256, 9, MaterialTier::Low},    // sides stop at 256, the tier at Low
  };
  for (const Case& c : cases) {
    MaterialLayout l = resolve_material_layout(c.w0, c.h0, c.layers);
    EXPECT_EQ(l.width, c.w);
    EXPECT_EQ(l.height, c.h);
    EXPECT_EQ(l.mip_count, c.mips);
    EXPECT_EQ(l.tier, c.tier);
  }
  EXPECT_EQ(material_array_bytes(4096, 4096, 4), 357913936u);
}

}  // namespace
