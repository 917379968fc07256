/*
 * Converts BRDF model names to and from their numbers and builds a checked MaterialShading record.
 * Names and numbers share one table, and a model's number is its index in that table.
 * make_material_shading resolves the name first, then checks the parameters in a fixed order and
 * returns the first failure.
 */
#include "lighting/material_shading.hpp"

#include <array>

#include "util/format.hpp"

namespace mervane::lighting {
namespace {

// Index i is the name of BrdfModel value i, so this order must follow the enum.
constexpr std::array<const char*, 13> kBrdfNames{
    "Lambert",  "Phong",           "BlinnPhong", "OrenNayar", "CookTorranceGgx", "CookTorranceBeckmann",
    "DisneyPrincipled", "AshikhminShirley", "Ward", "Toon", "Minnaert", "Subsurface", "Hair"};

// "name must be in [lo,hi], got v" when v lies outside [lo, hi].
std::optional<std::string> range_error(const char* name, float v, float lo, float hi, const char* bounds) {
  // Both comparisons are false for NaN, so NaN yields no message; for example, v = 1.5 against
  // [0,1] yields a message naming the field, the bounds and the value.
  if (v < lo || v > hi) return std::string(name) + " must be in " + bounds + ", got " + fmt::plain_f32(v);
  return std::nullopt;
}

}  // namespace

std::optional<BrdfModel> parse_brdf_model(std::string_view name) {
  for (size_t i = 0; i < kBrdfNames.size(); ++i)
    if (name == kBrdfNames[i]) return static_cast<BrdfModel>(i);
  return std::nullopt;
}

const char* brdf_model_name(BrdfModel m) {
  auto i = static_cast<size_t>(m);
  // A BrdfModel cast from a code of 13 or more falls outside the table and reads as "Unknown".
  return i < kBrdfNames.size() ? kBrdfNames[i] : "Unknown";
}

Result<MaterialShading, std::string> make_material_shading(std::string brdf, float roughness, float metallic,
                                                           float sheen, float clearcoat, float subsurface,
                                                           float anisotropy) {
  std::optional<BrdfModel> model = parse_brdf_model(brdf);
  // An unknown name fails before any range is checked.
  if (!model) return "Unknown BRDF model: " + brdf;

  ShadingParamsGPU p;
  p.brdf = static_cast<uint32_t>(*model);
  p.metallic = metallic;
  p.roughness = roughness;
  p.sheen = sheen;
  p.clearcoat = clearcoat;
  p.subsurface = subsurface;
  p.anisotropy = anisotropy;
  // All six checks are evaluated when the list is built, but the first failing one in list order
  // supplies the message, so roughness is reported ahead of metallic.
  for (auto err : {range_error("roughness", p.roughness, 0.0f, 1.0f, "[0,1]"),
                   range_error("metallic", p.metallic, 0.0f, 1.0f, "[0,1]"),
                   range_error("sheen", p.sheen, 0.0f, 1.0f, "[0,1]"),
                   range_error("clearcoat", p.clearcoat, 0.0f, 1.0f, "[0,1]"),
                   range_error("subsurface", p.subsurface, 0.0f, 1.0f, "[0,1]"),
                   range_error("anisotropy", p.anisotropy, -1.0f, 1.0f, "[-1,1]")})
    if (err) return *err;

  MaterialShading m;
  // The record keeps the name as the caller gave it, not the parsed enum.
  m.brdf = std::move(brdf);
  m.metallic = metallic;
  m.roughness = roughness;
  m.sheen = sheen;
  m.clearcoat = clearcoat;
  m.subsurface = subsurface;
  m.anisotropy = anisotropy;
  return m;
}

}  // namespace mervane::lighting
