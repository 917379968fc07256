#include "geometry/extrude.hpp"

#include <cmath>

#include "vector/extrusion.hpp"

namespace mervane::geometry {

GeometryResult<MeshBuffers> extrude_polygon(std::span<const Vec2f> ring, float height, float cap_uv_scale) {
  if (ring.size() < 3) return GeometryError::invalid("Polygon extrusion requires at least three vertices");
  if (!std::isfinite(height)) return GeometryError::invalid("Extrusion height must be finite");
  if (std::fabs(height) <= 1.1920929e-7f)
    return GeometryError::invalid("Extrusion height must be non-zero to generate volume");

  vector::ExtrudedPolygon prism = vector::extrude_polygon_prism(ring, height);
  if (prism.positions.empty() || prism.indices.empty())
    return GeometryError::invalid("Extrusion produced no geometry, check input winding and height");
  if (prism.normals.size() != prism.positions.size())
    return GeometryError::invalid("Extrusion produced mismatched normal count");
  if (prism.uvs.size() != prism.positions.size())
    return GeometryError::invalid("Extrusion produced mismatched UV count");

  MeshBuffers m;
  m.positions = std::move(prism.positions);
  m.normals = std::move(prism.normals);
  m.uvs = std::move(prism.uvs);
  for (Vec2f& uv : m.uvs) uv = {uv.x * cap_uv_scale, uv.y * cap_uv_scale};
  m.indices = std::move(prism.indices);
  if (height < 0.0f) {
    // Downwards the cap at Y = 0 is the top and the walls are mirrored:
    // turn the cap normals and every winding so the solid faces outward.
    for (Vec3f& n : m.normals)
      if (n.y != 0.0f) n.y = -n.y;  // only cap normals are vertical
    m.reverse_winding();
  }
  return m;
}

}  // namespace mervane::geometry
