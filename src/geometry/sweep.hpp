#pragma once
// Meshes swept along a 3-D polyline: flat strips (thick polylines, ribbons)
// and tubes of circular rings.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "mesh/mesh_buffers.hpp"

namespace mervane::geometry {

// Side vector of a direction: Z x d, or Y x d when that is shorter than 1e-3,
// or X x d when that is too. Not normalised.
Vec3f side_vector(Vec3f d);

// A flat strip along `path`: two vertices per point (2j on the minus side,
// 2j + 1 on the plus side), offset along the bisector of the adjoining
// segments' sides and stretched at corners so the strip keeps its width;
// half widths run linearly from width_start / 2 to width_end / 2.
// Join styles: "miter" and "round" stretch a corner by its miter length,
// limited by miter_limit (raised to 1); "bevel" and any other text do not.
// join_codes override the style per point: 1 bevel, 2 round. Vertex normals
// are the unit side direction; uvs are (arc length fraction, 0 or 1).
// Fewer than two points give an empty mesh.
MeshBuffers generate_ribbon(std::span<const Vec3f> path, float width_start, float width_end,
                            std::string_view join_style, float miter_limit,
                            std::span<const uint8_t> join_codes = {});

// Size check for a ribbon of `points` points.
std::optional<GeometryError> check_ribbon_size(size_t points);

// A tube of `radial_segments` vertices per ring around `path`, radius running
// linearly from radius_start to radius_end, rings oriented by a frame carried
// along the path; with cap_ends a flat disc closes each end (one centre
// vertex each, reusing the ring vertices). Faces wind counter-clockwise seen
// from outside. Fewer than two points or three segments give an empty mesh.
MeshBuffers generate_tube(std::span<const Vec3f> path, float radius_start, float radius_end,
                          uint32_t radial_segments, bool cap_ends);

// Size check for a tube; also refuses a negative or NaN radius.
std::optional<GeometryError> check_tube(size_t points, float radius_start, float radius_end,
                                        uint32_t radial_segments, bool cap_ends);

}  // namespace mervane::geometry
