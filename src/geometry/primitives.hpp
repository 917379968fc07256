#pragma once
// Unit-sized primitive meshes, centred on the origin: plane (in XY, facing
// +Z), cube, UV sphere, cylinder, cone and torus (Y up). Every primitive has
// positions, normals and uvs for each vertex and winds counter-clockwise seen
// from the side its normals point to.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "mesh/mesh_buffers.hpp"

namespace mervane::geometry {

enum class PrimitiveKind { Plane, Cube, Sphere, Cylinder, Cone, Torus, Text };

// "plane", "box"/"cube", "sphere", "cylinder", "cone", "torus",
// "text"/"text3d"; the name must already be lower-cased.
std::optional<PrimitiveKind> parse_primitive_kind(std::string_view name);

struct PrimitiveParams {
  std::array<uint32_t, 2> resolution{1, 1};  // plane (nx, ny)
  uint32_t radial_segments = 32;             // sphere, cylinder, cone, torus
  uint32_t rings = 16;                       // sphere
  uint32_t height_segments = 1;              // cylinder, cone
  uint32_t tube_segments = 12;               // torus
  float radius = 0.5f;                       // sphere, cylinder, cone, torus ring
  float tube_radius = 0.15f;                 // torus
  bool include_caps = true;                  // cylinder (both), cone (base)
};

// Builds the primitive after checking its size against the mesh limits and
// its radii (a negative or NaN radius is refused). Text yields an empty mesh.
GeometryResult<MeshBuffers> generate_primitive(PrimitiveKind kind, const PrimitiveParams& params);

// The generators themselves, for callers with fixed sizes.
MeshBuffers generate_plane(uint32_t nx, uint32_t ny);
MeshBuffers generate_uv_sphere(uint32_t rings, uint32_t segments, float radius);
MeshBuffers generate_cube();
MeshBuffers generate_cylinder(uint32_t radial_segments, uint32_t height_segments, float radius, bool caps);
MeshBuffers generate_cone(uint32_t radial_segments, uint32_t height_segments, float radius, bool cap);
MeshBuffers generate_torus(uint32_t radial_segments, uint32_t tube_segments, float radius, float tube_radius);

// Appends a flat disc of `segments` rim segments at height y, facing +Y when
// facing_up and -Y otherwise: a centre vertex and segments + 1 rim vertices
// (the last repeats the first).
void append_disc_cap(MeshBuffers& mesh, uint32_t segments, float radius, float y, bool facing_up);

}  // namespace mervane::geometry
