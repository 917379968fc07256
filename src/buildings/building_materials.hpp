#pragma once
// Plausible PBR materials for buildings from OSM-style tags: named presets,
// colour names, hexadecimal colours (sRGB, converted to linear) and building
// types, all in one set of tables.
#include <array>
#include <string_view>

#include "buildings/property_map.hpp"

namespace mervane::buildings {

struct BuildingMaterial {
  std::array<float, 3> albedo{0.7f, 0.7f, 0.7f};  // linear
  float roughness = 0.6f;
  float metallic = 0.0f;
  float ior = 1.5f;
  float emissive = 0.0f;

  bool operator==(const BuildingMaterial&) const = default;
};

// The preset of a name (lower-cased and trimmed, then matched exactly), else
// the default material.
BuildingMaterial material_by_name(std::string_view name);

// First rule that applies: building:material, building:facade:material or
// material (the first present decides alone, through material_by_name);
// building:colour or building:color as a colour name or "#rrggbb" / "#rgb";
// the building type; the default material. Keys match exactly.
BuildingMaterial infer_building_material(const PropertyMap& tags);

}  // namespace mervane::buildings
