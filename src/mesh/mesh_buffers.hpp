#pragma once
// MeshBuffers: the indexed triangle mesh that generators build, editors change
// and importers, renderers and the path tracer hand around.
//
// Five arrays; positions define the vertex count N. An optional attribute
// (normals, uvs, tangents) counts as present only when its length equals N:
// an operation that does not update an attribute leaves its old length, and
// readers treat any other length as absent. Triangles are the complete
// consecutive triples of `indices`; a trailing remainder of one or two
// indices is kept but is not a triangle. Front faces wind counter-clockwise:
// the face normal of (i0, i1, i2) is (p1 - p0) x (p2 - p0).
//
// Fallible operations return GeometryResult<T>; the binding layer maps the
// error kind to a Python exception (py/mesh/mesh_dict.hpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mesh/vec.hpp"
#include "util/error.hpp"

namespace mervane {

struct GeometryError {
  enum class Kind {
    InvalidArgument,  // a value the operation refuses (ValueError)
    IndexOutOfRange,  // a triangle names a vertex that does not exist (IndexError)
    TooLarge,         // the result would exceed the mesh size limits (ValueError)
  };
  Kind kind = Kind::InvalidArgument;
  std::string message;

  static GeometryError invalid(std::string m) { return {Kind::InvalidArgument, std::move(m)}; }
};

template <class T>
using GeometryResult = Result<T, GeometryError>;

// Largest mesh any operation builds: keeps indices in 32 bits with room to
// spare and the result (plus its NumPy copy) well inside memory.
inline constexpr uint64_t kMaxMeshVertices = uint64_t{1} << 27;      // 134,217,728
inline constexpr uint64_t kMaxMeshIndices = uint64_t{3} << 27;       // 402,653,184

// TooLarge error naming `what` ("subdivision to 9 levels") when the counts
// exceed the limits above; nothing otherwise.
std::optional<GeometryError> check_mesh_size(uint64_t vertices, uint64_t indices, const std::string& what);

// InvalidArgument error "<name> must be a non-negative number, got <value>"
// for a negative or NaN radius; nothing otherwise.
std::optional<GeometryError> check_radius(const char* name, float value);

struct MeshBuffers {
  std::vector<Vec3f> positions;
  std::vector<Vec3f> normals;
  std::vector<Vec2f> uvs;
  std::vector<Vec4f> tangents;  // xyz and handedness w (+1 or -1)
  std::vector<uint32_t> indices;

  // An empty mesh with room for the counts a generator is about to append.
  static MeshBuffers with_capacity(size_t vertex_capacity, size_t index_capacity);
  // A deep copy, stale attribute lengths included.
  MeshBuffers copy() const { return *this; }

  size_t vertex_count() const { return positions.size(); }
  size_t triangle_count() const { return indices.size() / 3; }
  bool has_normals() const { return normals.size() == positions.size(); }
  bool has_uvs() const { return uvs.size() == positions.size(); }
  bool has_tangents() const { return tangents.size() == positions.size(); }

  std::array<uint32_t, 3> triangle(size_t t) const {
    return {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
  }

  // Appends one vertex with normal and uv; returns its index.
  uint32_t add_vertex(Vec3f p, Vec3f n, Vec2f uv) {
    positions.push_back(p);
    normals.push_back(n);
    uvs.push_back(uv);
    return static_cast<uint32_t>(positions.size() - 1);
  }
  void add_triangle(uint32_t a, uint32_t b, uint32_t c) {
    indices.push_back(a);
    indices.push_back(b);
    indices.push_back(c);
  }

  // IndexOutOfRange error for the first index of a complete triangle that is
  // not below the vertex count; nothing when all are in range.
  std::optional<GeometryError> check_indices() const;

  // Exchanges the second and third index of every complete triangle.
  void reverse_winding();
};

}  // namespace mervane
