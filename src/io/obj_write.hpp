#pragma once
// Writing a mesh as Wavefront OBJ text, with an MTL library beside it when
// materials are given, and "g", "o" and "usemtl" lines wherever the group,
// object or material of the next triangle changes.
//
// Everything is checked before a file is touched (group triangle numbers,
// vertex indices, names without line breaks); both files are then written
// to temporary files and renamed over the targets only when complete, so a
// failed call leaves earlier files as they were.
#include <span>
#include <string>

#include "io/obj_read.hpp"

namespace mervane::io {

// Render errors: "export: g group 'a' references triangle 4 (out of 4)",
// "export: index 9 out of range (3 positions)", "export: name contains a
// line break", and for an OBJ path that is also its library's path (such as
// "model.mtl") "export: the OBJ file 'model.mtl' would replace its own
// material library"; Io errors for the files.
VoidResult write_obj(const std::string& path, const MeshBuffers& mesh, std::span<const ObjMaterial> materials,
                     const TriangleGroups& material_groups, const TriangleGroups& g_groups,
                     const TriangleGroups& o_groups);

// The library name for an OBJ path: "model.obj" -> "model.mtl",
// ".hidden" -> ".hidden.mtl", ".." -> "...mtl", no file name -> "materials.mtl".
std::string mtl_file_name(const std::string& obj_path);

}  // namespace mervane::io
