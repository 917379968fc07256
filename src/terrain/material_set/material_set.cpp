/*
 * Builds MaterialSet values for the terrain. The triplanar numbers are checked first. make_set
 * then stores them with a new, empty GPU cache. Each material is appended together with its
 * texture path at the same index, so materials and texture_paths stay the same length. The default
 * set takes its four layers from a fixed table and resolves each file name against the material
 * folder when the set is made. The custom set holds one material with no image.
 */
#include "terrain/material_set/material_set.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "terrain/material_set/material_upload.hpp"
#include "util/format.hpp"
#include "util/utf8.hpp"

namespace mervane::render {
namespace {

// One default layer: a file name in the material folder, paired with the material that layer uses.
struct DefaultLayer {
  const char* file;
  Material material;
};

// Table order becomes layer order in the set (rock is layer 0, snow is layer 3). All four have
// metallic 0.
constexpr DefaultLayer kTerrainDefault[] = {
    {"rock_albedo.png", {{0.28f, 0.26f, 0.24f, 1.0f}, 0.0f, 0.5f}},
    {"grass_albedo.png", {{0.18f, 0.38f, 0.10f, 1.0f}, 0.0f, 0.85f}},
    {"dirt_albedo.png", {{0.35f, 0.25f, 0.15f, 1.0f}, 0.0f, 0.5f}},
    {"snow_albedo.png", {{0.95f, 0.97f, 1.0f, 1.0f}, 0.0f, 0.25f}},
};

// Every call gives the set its own new cache, so two sets made here never share uploaded textures,
// even when their contents are equal.
MaterialSet make_set(float triplanar_scale, float normal_strength, float blend_sharpness) {
  MaterialSet set;
  set.triplanar_scale = triplanar_scale;
  set.normal_strength = normal_strength;
  set.blend_sharpness = blend_sharpness;
  set.gpu_cache = std::make_shared<MaterialGpuCache>();
  return set;
}

}  // namespace

// Checks run in the order scale, normal strength, sharpness, and only the first failure is
// reported: (0, -1, 0) gives just the triplanar_scale message. Only normal_strength may be exactly
// zero.
Result<void, std::string> validate_triplanar_params(float triplanar_scale, float normal_strength,
                                                    float blend_sharpness) {
  if (triplanar_scale <= 0.0f) return std::string("triplanar_scale must be > 0");
  if (normal_strength < 0.0f) return std::string("normal_strength must be >= 0");
  if (blend_sharpness <= 0.0f) return std::string("blend_sharpness must be > 0");
  return {};
}

// A relative folder is resolved against the working directory at this call, so later directory
// changes do not move paths that were already made. The error_code overload reports failure
// through `ec` rather than by throwing.
std::optional<std::string> material_dir(std::string_view file_name) {
  const std::string folder = env_utf8("MERVANE_MATERIAL_DIR").value_or("assets/materials");
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(folder) / file_name, ec);
  if (ec) return std::nullopt;
  return path.string();
}

// A path that cannot be made absolute is stored as none, so that layer carries no image.
Result<MaterialSet, std::string> terrain_default_material_set(float triplanar_scale, float normal_strength,
                                                              float blend_sharpness) {
  if (auto ok = validate_triplanar_params(triplanar_scale, normal_strength, blend_sharpness); !ok)
    return ok.error();
  MaterialSet set = make_set(triplanar_scale, normal_strength, blend_sharpness);
  for (const DefaultLayer& layer : kTerrainDefault) {
    set.materials.push_back(layer.material);
    set.texture_paths.push_back(material_dir(layer.file));
  }
  return set;
}

Result<MaterialSet, std::string> custom_material_set(const std::array<float, 3>& base_color, float metallic,
                                                     float roughness, float triplanar_scale, float normal_strength,
                                                     float blend_sharpness) {
  if (auto ok = validate_triplanar_params(triplanar_scale, normal_strength, blend_sharpness); !ok)
    return ok.error();
  // The negated form also rejects NaN, which validate_triplanar_params lets through.
  if (!(metallic >= 0.0f && metallic <= 1.0f)) return std::string("metallic must be in [0, 1]");
  if (!(roughness >= 0.04f && roughness <= 1.0f)) return std::string("roughness must be in [0.04, 1.0]");
  MaterialSet set = make_set(triplanar_scale, normal_strength, blend_sharpness);
  // Snapping example: 0.5 gives 0 and 0.51 gives 1. Alpha is fixed at 1, and the roughness clamp
  // cannot change a value that passed the check above.
  set.materials.push_back(Material{{base_color[0], base_color[1], base_color[2], 1.0f},
                                   metallic > 0.5f ? 1.0f : 0.0f,
                                   std::clamp(roughness, 0.04f, 1.0f)});
  set.texture_paths.push_back(std::nullopt);
  return set;
}

// Each number is printed with one decimal, so a scale of 6 appears as "6.0". Texture paths are not
// shown.
std::string material_set_repr(const MaterialSet& set) {
  return "MaterialSet(materials=" + std::to_string(set.materials.size()) +
         ", triplanar_scale=" + fmt::fixed(set.triplanar_scale, 1) +
         ", normal_strength=" + fmt::fixed(set.normal_strength, 1) +
         ", blend_sharpness=" + fmt::fixed(set.blend_sharpness, 1) + ")";
}

}  // namespace mervane::render
