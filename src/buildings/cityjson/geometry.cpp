/*
 * Builds mesh data from CityJSON parts. read_cityjson_transform supplies the scale and offset
 * applied to raw vertices. decode_cityjson_boundaries appends one triangle fan per surface onto a
 * shared CityJsonMesh. compute_cityjson_normals then derives per-vertex normals from the finished
 * positions and indices. Positions are flat floats, three per vertex, and indices count vertices,
 * not floats.
 */
#include "buildings/cityjson/geometry.hpp"

#include <cmath>

namespace mervane::buildings {
namespace {

// A shorter array leaves the remaining axes at their defaults. Non-number elements are skipped one
// by one.
void read_axes(const Json& transform, const char* name, std::array<double, 3>& out) {
  const Json* values = json_member(transform, name);
  if (!values || !values->is_array()) return;
  for (size_t k = 0; k < 3 && k < values->size(); ++k)
    if ((*values)[k].is_number()) out[k] = (*values)[k].get<double>();
}

}  // namespace

CityJsonTransform read_cityjson_transform(const Json& root) {
  CityJsonTransform t;
  const Json* transform = json_member(root, "transform");
  if (!transform || !transform->is_object()) return t;
  read_axes(*transform, "scale", t.scale);
  read_axes(*transform, "translate", t.translate);
  return t;
}

std::optional<std::string> decode_cityjson_boundaries(const Json& surface, CityJsonMesh& mesh,
                                                       std::span<const CityJsonPoint> vertices) {
  if (!surface.is_array()) return "Surface is not an array";
  // An empty surface is not an error and adds nothing.
  if (surface.empty()) return std::nullopt;
  const Json& ring = surface[0];
  if (!ring.is_array()) return "Ring is not an array";
  // A ring of fewer than three indices returns before its indices are checked, so bad indices in
  // such a ring raise no error.
  if (ring.size() < 3) return std::nullopt;

  // Every index is checked before anything is appended.
  for (const Json& index : ring) {
    // Negative and fractional indices fail here, because only unsigned integers pass.
    if (!index.is_number_unsigned()) return "Vertex index is not a number";
    const uint64_t i = index.get<uint64_t>();
    if (i >= vertices.size()) return "Vertex index " + std::to_string(i) + " out of bounds";
  }

  // base is the number of vertices already in the mesh; new fan indices are offset by it.
  const auto base = static_cast<uint32_t>(mesh.positions.size() / 3);
  for (const Json& index : ring)
    for (double c : vertices[index.get<uint64_t>()]) mesh.positions.push_back(static_cast<float>(c));
  const auto n = static_cast<uint32_t>(ring.size());
  // Fan from the ring's first point. For example, four indices with base 0 give (0,1,2) and
  // (0,2,3); a closing point equal to the first only adds a degenerate triangle.
  for (uint32_t k = 1; k + 1 < n; ++k) mesh.indices.insert(mesh.indices.end(), {base, base + k, base + k + 1});
  return std::nullopt;
}

std::vector<float> compute_cityjson_normals(std::span<const float> positions, std::span<const uint32_t> indices) {
  std::vector<float> sums(positions.size(), 0.0f);
  // Checks that a vertex's whole x, y, z triple lies inside positions. The multiply is done in 64
  // bits so large indices cannot wrap.
  auto complete = [&](uint32_t i) { return uint64_t{i} * 3 + 2 < positions.size(); };
  for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
    const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (!complete(i0) || !complete(i1) || !complete(i2)) continue;
    const float* p0 = &positions[size_t{i0} * 3];
    const float* p1 = &positions[size_t{i1} * 3];
    const float* p2 = &positions[size_t{i2} * 3];
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    // The cross product's length is twice the triangle's area, so larger triangles weigh more in
    // the summed normal.
    const float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
    for (uint32_t v : {i0, i1, i2})
      for (int c = 0; c < 3; ++c) sums[size_t{v} * 3 + c] += face[c];
  }
  for (size_t v = 0; v + 3 <= sums.size(); v += 3) {
    float* n = &sums[v];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 1e-6f) {
      for (int c = 0; c < 3; ++c) n[c] /= len;
    } else {
      // Vertices used by no triangle, or whose face vectors cancel out, get the fallback normal.
      n[0] = 0.0f, n[1] = 0.0f, n[2] = 1.0f;
    }
  }
  return sums;
}

}  // namespace mervane::buildings
