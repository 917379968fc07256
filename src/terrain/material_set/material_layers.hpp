#pragma once
// The CPU half of the material upload: which size the layer array gets, and
// the texels of every layer and mip level.
//
//   MaterialLayers layers = load_material_layers(set);   // decodes, logs
//   for (uint32_t k = 0; k < layers.layout.layer_count; ++k)
//     for_each_material_level(layers, k, [&](uint32_t level, const Rgba8Image& texels) { ... });
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "terrain/material_set/material_set.hpp"
#include "util/rgba8_image.hpp"

namespace mervane::render {

inline constexpr const char* kMaterialLogTarget = "mervane::render::material_set::gpu";
inline constexpr uint32_t kMaxMaterialLayers = 4;
inline constexpr uint32_t kMaterialSizeCap = 4096;
inline constexpr uint32_t kMaterialMinBudgetSide = 256;
inline constexpr uint64_t kMaterialBudgetBytes = 384ull << 20;

enum class MaterialTier { Low, Medium, High, Ultra };
const char* material_tier_name(MaterialTier tier);

struct MaterialLayout {
  uint32_t width = 512;
  uint32_t height = 512;
  uint32_t layer_count = 1;
  uint32_t mip_count = 1;
  MaterialTier tier = MaterialTier::Ultra;
  uint64_t total_bytes = 0;  // the whole array with its mip chains, RGBA8
};

// 1 + the halvings (rounding down, not below 1) until both sides are 1.
uint32_t material_mip_count(uint32_t width, uint32_t height);
// 4 x layers x the texels of every level.
uint64_t material_array_bytes(uint32_t width, uint32_t height, uint32_t layers);

// Steps from the base size (the first layer image's, 512 x 512 without any):
// each side capped to 4096, then halved (not below 256), one tier lower each
// time, while the array exceeds 384 MiB.
MaterialLayout resolve_material_layout(uint32_t base_width, uint32_t base_height, uint32_t layer_count);

// i / (n - 1) for layer i of n (dividing by max(n - 1, 1)); unused slots 0.
std::array<float, 4> material_layer_heights(uint32_t layer_count);

// The texel of a layer without an image: red, green and blue clamped to
// [0, 1], times 255, rounded half away from zero; alpha 255.
std::array<uint8_t, 4> solid_material_texel(const std::array<float, 4>& base_color);

struct MaterialLayers {
  MaterialLayout layout;
  std::vector<std::optional<Rgba8Image>> images;  // level 0 at the layout's size, or none
  std::vector<std::array<uint8_t, 4>> solid;       // the fill of each layer without an image
};

// Reads and decodes the layers' images and resolves the layout, logging under
// kMaterialLogTarget: more than four materials, files that cannot be read
// ("Failed to load terrain material texture '<path>': <cause>"), the size cap,
// the resolved size and the memory report. Never fails: an unreadable image
// leaves its layer solid.
MaterialLayers load_material_layers(const MaterialSet& set);

// Calls `fn` for mip levels 0 … mip_count - 1 of layer `layer`, in order, with
// tightly packed texels; each level is the previous one resampled (Lanczos,
// radius 3) to half its size, or a solid fill.
void for_each_material_level(const MaterialLayers& layers, uint32_t layer,
                             const std::function<void(uint32_t level, const Rgba8Image& texels)>& fn);

}  // namespace mervane::render
