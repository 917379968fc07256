#pragma once
// CityJSON documents turned into one triangle mesh per building, with the
// building's heights, roof type, material and level of detail and the
// document's metadata. The document is read whole; nothing is kept between
// calls.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildings/building_materials.hpp"
#include "buildings/cityjson/geometry.hpp"
#include "buildings/roof_type.hpp"

namespace mervane::buildings {

struct CityJsonBuilding {
  std::string id;
  CityJsonMesh mesh;            // after the transform, no recentring (z up)
  std::vector<float> normals;   // one per mesh vertex
  std::optional<float> height;
  std::optional<float> ground_height;
  RoofType roof_type = RoofType::Flat;
  BuildingMaterial material;
  uint8_t lod = 1;              // rank of the chosen geometry, 0..9
};

struct CityJsonDocument {
  std::string version;
  std::optional<uint32_t> crs_epsg;
  CityJsonTransform transform;
  std::optional<std::array<double, 6>> extent;
  std::vector<CityJsonBuilding> buildings;  // ascending byte order of the ids
};

// The document, or the failure as "CityJSON error: <text>". Objects whose
// type does not begin with "Building" are skipped unread; buildings without
// usable geometry yield nothing.
Result<CityJsonDocument, std::string> parse_cityjson(std::string_view bytes);

// The EPSG code of a reference-system text: the part after its last "::"
// (else after its last ":") read as an unsigned 32-bit decimal with an
// optional "+"; none when there is no colon or the part is not such a number.
std::optional<uint32_t> epsg_from_reference(std::string_view reference);

}  // namespace mervane::buildings
