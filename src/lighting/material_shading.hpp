#pragma once
// BRDF model numbers, the shading parameter block of the shading library and
// the checked MaterialShading record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace mervane::lighting {

// The BRDF_* constants of the shading library.
enum class BrdfModel : uint32_t {
  Lambert = 0,
  Phong = 1,
  BlinnPhong = 2,
  OrenNayar = 3,
  CookTorranceGgx = 4,
  CookTorranceBeckmann = 5,
  DisneyPrincipled = 6,
  AshikhminShirley = 7,
  Ward = 8,
  Toon = 9,
  Minnaert = 10,
  Subsurface = 11,
  Hair = 12,
};

// Exact, case-sensitive name match ("CookTorranceGgx", …); nothing otherwise.
std::optional<BrdfModel> parse_brdf_model(std::string_view name);
const char* brdf_model_name(BrdfModel m);

// Mirrors `ShadingParamsGPU` of lighting.wgsl.
struct ShadingParamsGPU {
  uint32_t brdf = 0;
  float metallic = 0.0f;
  float roughness = 0.0f;
  float sheen = 0.0f;
  float clearcoat = 0.0f;
  float subsurface = 0.0f;
  float anisotropy = 0.0f;
  float _pad = 0.0f;
};

static_assert(sizeof(ShadingParamsGPU) == 32);
static_assert(offsetof(ShadingParamsGPU, metallic) == 4);
static_assert(offsetof(ShadingParamsGPU, roughness) == 8);
static_assert(offsetof(ShadingParamsGPU, anisotropy) == 24);
static_assert(offsetof(ShadingParamsGPU, _pad) == 28);

struct MaterialShading {
  std::string brdf = "CookTorranceGgx";
  float metallic = 0.0f;
  float roughness = 0.5f;
  float sheen = 0.0f;
  float clearcoat = 0.0f;
  float subsurface = 0.0f;
  float anisotropy = 0.0f;
};

// The record for a model name and parameters (roughness before metallic, as
// the Python constructor takes them), or the message of the first failing
// check (a ValueError in Python). NaN passes every range check.
Result<MaterialShading, std::string> make_material_shading(std::string brdf, float roughness, float metallic,
                                                           float sheen, float clearcoat, float subsurface,
                                                           float anisotropy);

}  // namespace mervane::lighting
