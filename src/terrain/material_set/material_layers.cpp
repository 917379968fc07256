/*
 * Sizes and fills the texture array for terrain material layers. load_material_layers decodes each
 * layer's texture, lets the first decoded image fix the layout through resolve_material_layout,
 * resizes every other image to it, and keeps a solid texel per layer for layers without an image.
 * for_each_material_level then hands a caller each mip level of one layer; the other functions are
 * size, tier and colour helpers.
 */
#include "terrain/material_set/material_layers.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/memory_budget.hpp"
#include "util/image_decode.hpp"
#include "util/image_resize.hpp"
#include "util/log.hpp"

namespace mervane::render {
namespace {

// One tier down by enumerator value; Low stays Low.
MaterialTier lower(MaterialTier t) {
  return t == MaterialTier::Low ? MaterialTier::Low : static_cast<MaterialTier>(static_cast<int>(t) - 1);
}

Rgba8Image solid_image(uint32_t w, uint32_t h, const std::array<uint8_t, 4>& texel) {
  Rgba8Image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (size_t i = 0; i < img.pixels.size(); i += 4) std::copy(texel.begin(), texel.end(), img.pixels.begin() + i);
  return img;
}

}  // namespace

const char* material_tier_name(MaterialTier tier) {
  switch (tier) {
    case MaterialTier::Low: return "Low";
    case MaterialTier::Medium: return "Medium";
    case MaterialTier::High: return "High";
    // Ultra and any value outside the enumerators both give "Ultra".
    case MaterialTier::Ultra: break;
  }
  return "Ultra";
}

uint32_t material_mip_count(uint32_t width, uint32_t height) {
  uint32_t count = 1;
  // Each side is halved, rounding down but not below 1, until both are 1: 512 x 256 gives 10
  // levels, 5 x 3 gives 5x3, 2x1, 1x1, so 3.
  while (width > 1 || height > 1) {
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
    ++count;
  }
  return count;
}

uint64_t material_array_bytes(uint32_t width, uint32_t height, uint32_t layers) {
  uint64_t texels = 0;
  for (;;) {
    texels += uint64_t(width) * height;
    if (width == 1 && height == 1) break;
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  // Four bytes per texel over every level of every layer: 2 x 2 with one layer is (4 + 1) * 4 = 20
  // bytes.
  return 4 * uint64_t(layers) * texels;
}

MaterialLayout resolve_material_layout(uint32_t base_width, uint32_t base_height, uint32_t layer_count) {
  MaterialLayout l;
  l.layer_count = layer_count;
  l.width = std::max(std::min(base_width, kMaterialSizeCap), 1u);
  l.height = std::max(std::min(base_height, kMaterialSizeCap), 1u);
  l.total_bytes = material_array_bytes(l.width, l.height, layer_count);
  // Each halving drops the tier one step; the loop also stops once both sides are at or below the
  // minimum, even if still over budget.
  while (l.total_bytes > kMaterialBudgetBytes &&
         !(l.width <= kMaterialMinBudgetSide && l.height <= kMaterialMinBudgetSide)) {
    l.width = std::max(l.width / 2, kMaterialMinBudgetSide);
    l.height = std::max(l.height / 2, kMaterialMinBudgetSide);
    l.tier = lower(l.tier);
    l.total_bytes = material_array_bytes(l.width, l.height, layer_count);
  }
  l.mip_count = material_mip_count(l.width, l.height);
  return l;
}

std::array<float, 4> material_layer_heights(uint32_t layer_count) {
  std::array<float, 4> h{0, 0, 0, 0};
  // Three layers give 0, 0.5, 1, 0; five give 0, 0.25, 0.5, 0.75, the fifth left out.
  if (layer_count <= 1) return h;
  const float denom = static_cast<float>(std::max(layer_count - 1, 1u));
  for (uint32_t i = 0; i < std::min(layer_count, 4u); ++i) h[i] = static_cast<float>(i) / denom;
  return h;
}

std::array<uint8_t, 4> solid_material_texel(const std::array<float, 4>& base_color) {
  std::array<uint8_t, 4> t{0, 0, 0, 255};
  // std::round rounds half away from zero; a NaN channel becomes 0.
  for (int c = 0; c < 3; ++c) {
    const float v = std::isnan(base_color[c]) ? 0.0f : std::clamp(base_color[c], 0.0f, 1.0f);
    // Alpha stays 255 whatever base_color[3] is; 0.5 gives round(127.5) = 128.
    t[c] = static_cast<uint8_t>(std::round(v * 255.0f));
  }
  return t;
}

MaterialLayers load_material_layers(const MaterialSet& set) {
  const size_t m = set.materials.size();
  // An empty set still gets one layer, coloured from a default Material.
  uint32_t n = static_cast<uint32_t>(std::max<size_t>(m, 1));
  if (m > kMaxMaterialLayers) {
    log::warn(kMaterialLogTarget, "MaterialSet has ", m, " materials; only the first ", kMaxMaterialLayers,
              " will be used for terrain rendering");
    n = kMaxMaterialLayers;
  }

  MaterialLayers out;
  out.images.resize(n);
  out.solid.resize(n);
  std::optional<MaterialLayout> layout;
  uint32_t w0 = 512, h0 = 512;
  for (uint32_t k = 0; k < n; ++k) {
    out.solid[k] = solid_material_texel(k < m ? set.materials[k].base_color : Material{}.base_color);
    // A layer with no path, or whose decode fails, keeps an empty image and is drawn from its
    // solid texel.
    if (k >= set.texture_paths.size() || !set.texture_paths[k]) continue;
    const std::string& path = *set.texture_paths[k];
    auto decoded = decode_image_file(path);
    if (!decoded) {
      log::warn(kMaterialLogTarget, "Failed to load terrain material texture '", path, "': ", decoded.error());
      continue;
    }
    // The first image fixes the size; every image is brought to it at once,
    // so that only one full-size original is held at a time.
    if (!layout) {
      w0 = decoded->width;
      h0 = decoded->height;
      layout = resolve_material_layout(w0, h0, n);
    }
    Rgba8Image& img = decoded.value();
    if (img.width != layout->width || img.height != layout->height)
      img = resize_lanczos3(img, layout->width, layout->height);
    out.images[k] = std::move(img);
  }
  // With no image decoded, the layout comes from the 512 x 512 default.
  if (!layout) layout = resolve_material_layout(w0, h0, n);
  out.layout = *layout;
  const MaterialLayout& l = out.layout;
  const char* tier = material_tier_name(l.tier);

  // Both messages compare against the first decoded image's size, not each layer's.
  if (w0 > kMaterialSizeCap || h0 > kMaterialSizeCap)
    log::warn(kMaterialLogTarget, "Material textures exceed memory budget: ", w0, "x", h0, " -> ",
              std::min(w0, kMaterialSizeCap), "x", std::min(h0, kMaterialSizeCap), " (max dim: ", kMaterialSizeCap,
              ", tier ", material_tier_name(MaterialTier::Ultra), ")");
  if (l.width != w0 || l.height != h0)
    log::info(kMaterialLogTarget, "Material textures resolved to ", l.width, "x", l.height, " (tier ", tier,
              ") from ", w0, "x", h0);
  MemoryBudget budget;
  budget.material_textures = l.total_bytes;
  log_memory_usage(budget, std::string("Materials::") + tier);
  return out;
}

void for_each_material_level(const MaterialLayers& layers, uint32_t layer,
                             const std::function<void(uint32_t level, const Rgba8Image& texels)>& fn) {
  const MaterialLayout& l = layers.layout;
  // at throws std::out_of_range for a layer past the layer count.
  const std::optional<Rgba8Image>& image = layers.images.at(layer);
  uint32_t w = l.width, h = l.height;
  // Level 0 is the stored image, already layout-sized by the loader, or a solid image of the
  // layout size.
  Rgba8Image current = image ? *image : solid_image(w, h, layers.solid.at(layer));
  for (uint32_t level = 0; level < l.mip_count; ++level) {
    // fn gets a reference to current, which the next level replaces, so anything it keeps must be
    // copied.
    fn(level, current);
    if (level + 1 == l.mip_count) break;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
    // Each level is resized from the previous level, not from level 0; the break above skips a
    // resize no level would use.
    current = image ? resize_lanczos3(current, w, h) : solid_image(w, h, layers.solid.at(layer));
  }
}

}  // namespace mervane::render
