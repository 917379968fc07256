#pragma once
// MaterialSet: the terrain's surface materials, one per layer (base colour,
// metallic, roughness and an optional albedo image), with the triplanar
// numbers. Immutable once made, except for its GPU cache, which the first
// draw fills (material_upload.hpp).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace mervane::render {

struct Material {
  std::array<float, 4> base_color{0.0f, 0.0f, 0.0f, 1.0f};  // alpha always 1
  float metallic = 0.0f;                                      // 0 or 1
  float roughness = 0.5f;                                     // in [0.04, 1]
};

class MaterialGpuCache;

struct MaterialSet {
  std::vector<Material> materials;
  std::vector<std::optional<std::string>> texture_paths;  // absolute paths, one per material
  float triplanar_scale = 1.0f;
  float normal_strength = 0.0f;
  float blend_sharpness = 1.0f;
  std::shared_ptr<MaterialGpuCache> gpu_cache;  // never null for sets made below
};

// The first failed check as its message; a NaN passes.
Result<void, std::string> validate_triplanar_params(float triplanar_scale, float normal_strength,
                                                    float blend_sharpness);

// The absolute path of `file_name` in the material folder ($MERVANE_MATERIAL_DIR
// when set and valid UTF-8, else "assets/materials", against the current
// directory); the file need not exist. None when no absolute path can be made.
std::optional<std::string> material_dir(std::string_view file_name);

// Rock, grass, dirt and snow, with the textures "rock_albedo.png" … from the
// material folder as it is at this call.
Result<MaterialSet, std::string> terrain_default_material_set(float triplanar_scale = 6.0f,
                                                              float normal_strength = 1.0f,
                                                              float blend_sharpness = 4.0f);

// One plain material: metallic snaps to 1 above 0.5, else 0.
Result<MaterialSet, std::string> custom_material_set(const std::array<float, 3>& base_color, float metallic,
                                                     float roughness, float triplanar_scale = 1.0f,
                                                     float normal_strength = 0.0f, float blend_sharpness = 1.0f);

// "MaterialSet(materials=4, triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)"
std::string material_set_repr(const MaterialSet& set);

}  // namespace mervane::render
