/*
 * Turns a GeoJSON FeatureCollection into a single mesh. Each feature's height comes from its
 * properties. The outer ring of each Polygon, and of each polygon in a MultiPolygon, is extruded
 * with geometry::extrude_polygon into its own MeshBuffers. merge_meshes then concatenates all of
 * them and rebases their indices. The first failing feature aborts the import.
 */
#include "buildings/osm_buildings.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "geometry/extrude.hpp"

namespace mervane::buildings {
namespace {

GeometryError invalid(std::string m) { return GeometryError::invalid(std::move(m)); }

// Integers are converted directly rather than through double; large magnitudes round to the
// nearest float.
float json_f32(const Json& number) {
  if (number.is_number_unsigned()) return static_cast<float>(number.get<uint64_t>());
  if (number.is_number_integer()) return static_cast<float>(number.get<int64_t>());
  return static_cast<float>(number.get<double>());
}

// A whole text as a decimal float: optional sign, digits with fraction and
// exponent, or the words inf, infinity and nan (any case). Values beyond the
// float range round to infinity or zero.
std::optional<float> parse_f32(std::string_view s) {
  // from_chars accepts no leading '+', so it is stripped here. "+-5" is rejected, and any '('
  // rejects the parenthesised nan forms.
  const bool plus = s.starts_with('+');
  if (plus) s.remove_prefix(1);
  if (s.empty() || (plus && s[0] == '-') || s.find('(') != s.npos) return std::nullopt;
  const char* first = s.data();
  const char* last = first + s.size();
  float v = 0.0f;
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  // The whole text must be consumed, so "12m" is rejected rather than read as 12.
  if (r.ptr != last) return std::nullopt;
  if (r.ec == std::errc()) return v;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  // If the float is out of range, the text is read again as a double and narrowed, so texts the
  // double range holds still give a value.
  double wide = 0.0;
  r = std::from_chars(first, last, wide, std::chars_format::general);
  if (r.ec == std::errc()) return static_cast<float>(wide);
  // Beyond the double range too: a negative exponent underflows, anything
  // else overflows.
  const size_t e = s.find_first_of("eE");
  // Out of double range: "1e-400" gives 0, "1e400" gives infinity and "-1e400" gives negative
  // infinity.
  const bool tiny = e != s.npos && e + 1 < s.size() && s[e + 1] == '-';
  const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  return s[0] == '-' ? -magnitude : magnitude;
}

// Appends the prism of one GeoJSON ring; rings of fewer than three usable
// positions add nothing.
std::optional<GeometryError> extrude_geojson_ring(const Json& ring, float height, std::vector<MeshBuffers>& out) {
  if (!ring.is_array()) return invalid("ring is not an array");
  std::vector<Vec2f> points;
  points.reserve(ring.size());
  for (const Json& position : ring) {
    if (!position.is_array()) return invalid("position must be array");
    // Positions with fewer than two elements are skipped. A non-number coordinate becomes 0, and
    // any third element is ignored.
    if (position.size() < 2) continue;
    const float x = position[0].is_number() ? json_f32(position[0]) : 0.0f;
    const float y = position[1].is_number() ? json_f32(position[1]) : 0.0f;
    points.push_back({x, y});
  }
  if (points.size() < 3) return std::nullopt;
  auto mesh = geometry::extrude_polygon(points, height, 1.0f);
  // Extrusion failures are passed on unchanged as the feature's error.
  if (!mesh) return std::move(mesh).error();
  out.push_back(std::move(mesh).value());
  return std::nullopt;
}

std::optional<GeometryError> extrude_feature(const Json& feature, float default_height, std::string_view key,
                                             std::vector<MeshBuffers>& out) {
  // The height is read before the geometry is checked, and is the same for every ring of the
  // feature.
  const float height = geojson_feature_height(feature, default_height, key);
  const Json* geometry = json_member(feature, "geometry");
  if (!geometry) return invalid("feature missing geometry");
  const std::string_view kind = json_text(json_member(*geometry, "type"));
  const Json* coordinates = json_member(*geometry, "coordinates");
  if (!coordinates) return invalid("geometry missing coordinates");
  // A non-array coordinates value, like an unknown geometry type, adds nothing and is not an
  // error.
  if (!coordinates->is_array()) return std::nullopt;
  if (kind == "Polygon") {
    // Only ring 0, the outer ring, is extruded; holes are ignored.
    if (!coordinates->empty()) return extrude_geojson_ring((*coordinates)[0], height, out);
  } else if (kind == "MultiPolygon") {
    for (const Json& polygon : *coordinates)
      if (polygon.is_array() && !polygon.empty())
        if (auto e = extrude_geojson_ring(polygon[0], height, out)) return e;
  }
  return std::nullopt;
}

}  // namespace

GeometryResult<MeshBuffers> merge_meshes(std::span<const MeshBuffers> meshes) {
  // Totals are summed in 64 bits so the size check sees the true count before any narrowing.
  uint64_t vertices = 0, indices = 0;
  for (const MeshBuffers& m : meshes) vertices += m.positions.size(), indices += m.indices.size();
  if (auto e = check_mesh_size(vertices, indices, "merged buildings")) return *e;
  MeshBuffers out = MeshBuffers::with_capacity(vertices, indices);
  for (const MeshBuffers& m : meshes) {
    const auto base = static_cast<uint32_t>(out.positions.size());
    out.positions.insert(out.positions.end(), m.positions.begin(), m.positions.end());
    out.normals.insert(out.normals.end(), m.normals.begin(), m.normals.end());
    out.uvs.insert(out.uvs.end(), m.uvs.begin(), m.uvs.end());
    // Each index is shifted by the vertices copied before it; for example, base 8 turns a later
    // mesh's index 2 into 10.
    for (uint32_t i : m.indices) out.indices.push_back(base + i);
  }
  return out;
}

float geojson_feature_height(const Json& feature, float default_height, std::string_view key) {
  const Json* properties = json_member(feature, "properties");
  // A missing or non-object properties member gives the default height.
  if (!properties || !properties->is_object()) return default_height;
  auto it = properties->find(key);
  if (it == properties->end()) return default_height;
  if (it->is_number()) return json_f32(*it);
  // Unparseable text such as "abc" gives the default, while "12" gives 12.
  if (it->is_string()) return parse_f32(it->get_ref<const std::string&>()).value_or(default_height);
  // Booleans, null, arrays and objects give the default height.
  return default_height;
}

Result<MeshBuffers, GeometryError> import_geojson_buildings(std::string_view text, float default_height,
                                                            std::string_view height_key) {
  auto parsed = read_json(text);
  if (!parsed) return invalid("invalid JSON: " + parsed.error());
  const Json& root = *parsed;
  if (json_text(json_member(root, "type")) != "FeatureCollection")
    return invalid("GeoJSON must be a FeatureCollection");
  const Json* features = json_member(root, "features");
  if (!features || !features->is_array()) return invalid("FeatureCollection missing 'features' array");
  std::vector<MeshBuffers> meshes;
  for (const Json& feature : *features)
    if (auto e = extrude_feature(feature, default_height, height_key, meshes)) return *e;
  // All extruded meshes are held until this single merge, which also applies the size limits.
  return merge_meshes(meshes);
}

}  // namespace mervane::buildings
