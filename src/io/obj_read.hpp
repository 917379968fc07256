#pragma once
// Wavefront OBJ files as one indexed triangle mesh with the materials of
// their libraries and the triangles of each material, group and object.
//
// Forgiving about numbers and statements (an unreadable number is 0, an
// unknown keyword is skipped, a missing library adds nothing), strict about
// face indices: a face naming a vertex that does not exist fails the read
// with its line number.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/mtl_read.hpp"
#include "mesh/mesh_buffers.hpp"

namespace mervane::io {

// Name -> ascending triangle numbers made while that name was current.
using TriangleGroups = std::unordered_map<std::string, std::vector<uint32_t>>;

struct ObjData {
  MeshBuffers mesh;  // normals and uvs empty or one per vertex; no tangents
  std::vector<ObjMaterial> materials;
  TriangleGroups material_groups;
  TriangleGroups g_groups;
  TriangleGroups o_groups;
};

// Render errors for content ("OBJ parse error at line 12: ..."), Io errors
// for the file itself.
Result<ObjData> read_obj(const std::string& path);

}  // namespace mervane::io
