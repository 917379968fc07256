/*
 * Reads a whole CityJSON document in one pass. parse_cityjson parses the JSON and checks the type,
 * then reads the metadata and transform. It builds the transformed vertex table once and hands it
 * to read_building for each object whose type starts with "Building". read_building takes heights
 * and texts from the attributes, picks one geometry by lod, appends its surfaces and computes
 * normals. The first failure anywhere aborts the whole document with the prefixed text.
 */
#include "buildings/cityjson/parser.hpp"

#include <charconv>
#include <utility>

namespace mervane::buildings {
namespace {

constexpr std::string_view kPrefix = "CityJSON error: ";

std::string failure(std::string_view text) { return std::string(kPrefix) + std::string(text); }

// Needs at least six entries and ignores any beyond the sixth; a non-number among the first six
// gives no extent.
std::optional<std::array<double, 6>> read_extent(const Json* metadata) {
  const Json* extent = metadata ? json_member(*metadata, "geographicalExtent") : nullptr;
  if (!extent || !extent->is_array() || extent->size() < 6) return std::nullopt;
  std::array<double, 6> out;
  for (size_t i = 0; i < 6; ++i) {
    if (!(*extent)[i].is_number()) return std::nullopt;
    out[i] = (*extent)[i].get<double>();
  }
  return out;
}

// The vertex table, or the first bad vertex's text.
Result<std::vector<CityJsonPoint>, std::string> read_vertices(const Json& vertices, const CityJsonTransform& t) {
  std::vector<CityJsonPoint> out;
  out.reserve(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Json& v = vertices[i];
    // Labels messages with the vertex index, for example "Vertex 4 has fewer than 3 components".
    auto at = [i] { return "Vertex " + std::to_string(i); };
    if (!v.is_array()) return at() + " is not an array";
    if (v.size() < 3) return at() + " has fewer than 3 components";
    CityJsonPoint raw;
    for (size_t k = 0; k < 3; ++k) {
      // "XYZ"[k] names the axis, so a bad second coordinate of vertex 2 reads "Vertex 2 Y is not a
      // number".
      if (!v[k].is_number()) return at() + " " + "XYZ"[k] + " is not a number";
      raw[k] = v[k].get<double>();
    }
    // The transform is applied once here, in double precision, so every building reads already
    // transformed points.
    out.push_back(t.apply(raw));
  }
  return out;
}

// Height and ground height from numeric attributes; in byte order of the
// names a later one overrides an earlier one.
void read_heights(const Json& attributes, CityJsonBuilding& b) {
  // For example, with both h_dak and height present, "h_dak" sorts first because '_' is below 'e',
  // so height's value ends up in b.height.
  for (const auto& [name, value] : attributes.items()) {
    if (!value.is_number()) continue;
    const auto v = static_cast<float>(value.get<double>());
    if (name == "h_dak" || name == "h_max" || name == "height" || name == "measuredHeight") b.height = v;
    else if (name == "groundHeight" || name == "h_maaiveld" || name == "h_min") b.ground_height = v;
  }
}

// A string lod starting with a digit ranks as that digit; anything else 1.
uint8_t lod_rank(const Json& geometry) {
  const std::string_view lod = json_text(json_member(geometry, "lod"));
  // Only the first character counts: "2.2" ranks 2, "12" ranks 1, and "LoD2" or a missing lod
  // ranks 1.
  return !lod.empty() && lod[0] >= '0' && lod[0] <= '9' ? static_cast<uint8_t>(lod[0] - '0') : 1;
}

// Appends the surfaces of the chosen geometry to the building's mesh.
std::optional<std::string> read_surfaces(const Json& geometry, std::span<const CityJsonPoint> vertices,
                                         CityJsonMesh& mesh) {
  const Json* boundaries = json_member(geometry, "boundaries");
  if (!boundaries) return "Geometry missing 'boundaries'";
  const std::string_view kind = json_text(json_member(geometry, "type"));
  const Json* surfaces = nullptr;
  // Any other geometry type, such as MultiSolid, yields no surfaces and no error.
  if (kind == "MultiSurface" || kind == "CompositeSurface") {
    if (!boundaries->is_array()) return "MultiSurface boundaries not an array";
    surfaces = boundaries;
  } else if (kind == "Solid") {
    if (!boundaries->is_array()) return "Solid boundaries not an array";
    // Only the first shell of a Solid is meshed; inner shells are ignored, and a non-array first
    // shell adds nothing.
    if (!boundaries->empty() && (*boundaries)[0].is_array()) surfaces = &(*boundaries)[0];  // exterior shell
  }
  if (!surfaces) return std::nullopt;
  for (const Json& surface : *surfaces)
    if (auto e = decode_cityjson_boundaries(surface, mesh, vertices)) return e;
  return std::nullopt;
}

// The building of one city object whose type begins with "Building": none
// without usable geometry, or a failure text.
Result<std::optional<CityJsonBuilding>, std::string> read_building(const std::string& id, const Json& object,
                                                                   std::span<const CityJsonPoint> vertices) {
  CityJsonBuilding b;
  b.id = id;
  const Json* attributes = json_member(object, "attributes");
  PropertyMap texts;
  // Without attributes, texts stays empty, so the material falls through to the default; the
  // heights stay unset and the roof stays Flat.
  if (attributes && attributes->is_object()) {
    read_heights(*attributes, b);
    texts = property_texts(*attributes);
    b.roof_type = infer_roof_type(texts);
  }
  b.material = infer_building_material(texts);

  const Json* geometries = json_member(object, "geometry");
  // Missing or empty geometry is not a failure; the object simply yields no building.
  if (!geometries || !geometries->is_array() || geometries->empty()) return std::optional<CityJsonBuilding>();
  const Json* chosen = nullptr;
  for (const Json& g : *geometries) {
    const uint8_t rank = lod_rank(g);
    // The first geometry is always taken because chosen is null. Later ones replace it on an equal
    // or higher rank, so ranks 2, 1, 2 select the third.
    if (!chosen || rank >= b.lod) chosen = &g, b.lod = rank;  // equal rank: the later one
  }
  if (auto e = read_surfaces(*chosen, vertices, b.mesh)) return *e;
  // A geometry that produced no triangles is skipped like one without geometry.
  if (b.mesh.positions.empty() || b.mesh.indices.empty()) return std::optional<CityJsonBuilding>();
  b.normals = compute_cityjson_normals(b.mesh.positions, b.mesh.indices);
  return std::optional<CityJsonBuilding>(std::move(b));
}

}  // namespace

std::optional<uint32_t> epsg_from_reference(std::string_view reference) {
  // "::" takes precedence: "urn:ogc:def:crs:EPSG::7415" gives 7415, while "EPSG:4326" falls to the
  // single-colon branch and gives 4326.
  size_t at = reference.rfind("::");
  if (at != std::string_view::npos) {
    at += 2;
  } else if ((at = reference.rfind(':')) != std::string_view::npos) {
    at += 1;
  } else {
    return std::nullopt;
  }
  std::string_view code = reference.substr(at);
  if (code.starts_with('+')) code.remove_prefix(1);
  // Rejects a sign after the '+' (such as "+-5" or "++5") as well as empty or non-digit text.
  if (code.empty() || code[0] < '0' || code[0] > '9') return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  // Trailing characters such as "4326a" fail, and so do values too large for uint32_t, through the
  // error code.
  if (ec != std::errc() || end != code.data() + code.size()) return std::nullopt;
  return value;
}

Result<CityJsonDocument, std::string> parse_cityjson(std::string_view bytes) {
  auto parsed = read_json(bytes);
  if (!parsed) return failure("JSON parse error: " + parsed.error());
  const Json& root = *parsed;

  if (json_text(json_member(root, "type")) != "CityJSON")
    return failure("Not a CityJSON file (missing type: CityJSON)");

  CityJsonDocument doc;
  const Json* version = json_member(root, "version");
  // A missing or non-string version becomes "1.0".
  doc.version = version && version->is_string() ? version->get<std::string>() : "1.0";
  const Json* metadata = json_member(root, "metadata");
  // crs_epsg stays empty when the reference is absent, not a string, or has no readable code.
  if (const Json* ref = metadata ? json_member(*metadata, "referenceSystem") : nullptr; ref && ref->is_string())
    doc.crs_epsg = epsg_from_reference(ref->get_ref<const std::string&>());
  doc.transform = read_cityjson_transform(root);
  doc.extent = read_extent(metadata);

  const Json* vertices = json_member(root, "vertices");
  // The vertices array is required even when the document holds no buildings.
  if (!vertices || !vertices->is_array()) return failure("Missing 'vertices' array");
  auto table = read_vertices(*vertices, doc.transform);
  // One bad vertex fails the whole document, even if no building refers to it.
  if (!table) return failure(table.error());

  const Json* objects = json_member(root, "CityObjects");
  if (!objects || !objects->is_object()) return failure("Missing 'CityObjects' object");
  for (const auto& [id, object] : objects->items()) {
    // Any type beginning with "Building" is read, so "BuildingPart" counts too.
    if (!json_text(json_member(object, "type")).starts_with("Building")) continue;
    auto building = read_building(id, object, *table);
    if (!building) return failure(building.error());
    // Buildings without usable geometry are dropped without a message.
    if (*building) doc.buildings.push_back(std::move(**building));
  }
  return doc;
}

}  // namespace mervane::buildings
