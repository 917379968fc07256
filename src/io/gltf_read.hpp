#pragma once
// One triangle mesh out of a glTF 2.0 file (.gltf with data URIs or files
// beside it, or .glb): the first primitive of the first mesh that has one,
// with its positions, normals, first texture coordinates and indices.
// Node transforms, materials and every other primitive are not read, and
// images are not decoded.
#include <string>

#include "mesh/mesh_buffers.hpp"
#include "util/error.hpp"

namespace mervane::io {

// Io errors when the file or a buffer it names cannot be loaded or parsed
// (files named by the document must be regular files beside it); Render
// errors "glTF contains no mesh primitives", "glTF primitive mode 1 is not a
// triangle list" and for accessors of a component type their use does not
// allow or an index accessor that cannot be read.
Result<MeshBuffers> import_gltf_mesh(const std::string& path);

}  // namespace mervane::io
