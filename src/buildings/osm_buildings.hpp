#pragma once
// Block buildings from footprints: each outline extruded to a prism of its
// height (geometry/extrude.hpp, cap uv scale 1) and all merged into one mesh
// in input order. Only the outer ring of a polygon is used.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/mesh_buffers.hpp"
#include "util/json_read.hpp"

namespace mervane::buildings {

// The meshes one after another, each one's indices moved past the vertices
// before it; tangents are dropped. Fails when the result would exceed the
// mesh size limits (its indices would no longer fit).
GeometryResult<MeshBuffers> merge_meshes(std::span<const MeshBuffers> meshes);

// The height of a GeoJSON feature: properties[key] as a number, or as a
// string read whole as a decimal float ("12", "1e1", "inf"); otherwise
// `default_height`.
float geojson_feature_height(const Json& feature, float default_height, std::string_view key);

// The Polygon and MultiPolygon features of a GeoJSON FeatureCollection
// extruded and merged. Failures carry these texts: "invalid JSON: ...",
// "GeoJSON must be a FeatureCollection", "FeatureCollection missing
// 'features' array", "feature missing geometry", "geometry missing
// coordinates", "ring is not an array", "position must be array", or the
// extrusion's own message.
Result<MeshBuffers, GeometryError> import_geojson_buildings(std::string_view text, float default_height,
                                                            std::string_view height_key);

}  // namespace mervane::buildings
