/*
 * Tests three io helpers against fixed inputs: the material library name derived from an OBJ path,
 * read_obj on a small OBJ and MTL pair written to a scratch directory, and is_closed_surface on a
 * tetrahedron. The closed-surface test also checks a mesh with one face removed and one whose
 * index count is not a multiple of 3.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../gi_verification/scratch_dir.hpp"
#include "io/obj_read.hpp"
#include "io/obj_write.hpp"
#include "io/stl_write.hpp"

using namespace mervane;

TEST(ObjWrite, LibraryNameFollowsTheStem) {
  struct Case {
    const char* obj;
    const char* mtl;
  };
  // The library takes the last path part with only its final extension swapped, so
  // "scan.final.obj" keeps ".final". A leading-dot name keeps its dot, a trailing slash uses the
  // directory name, empty and root paths fall back to "materials.mtl", and "dir/.." gives ".."
  // plus ".mtl".
  const Case cases[] = {{"model.obj", "model.mtl"}, {"out/scan.final.obj", "scan.final.mtl"},
                        {".hidden", ".hidden.mtl"},   {"dir/noext", "noext.mtl"},
                        {"dir/sub/", "sub.mtl"},      {"", "materials.mtl"},
                        {"/", "materials.mtl"},       {"dir/..", "...mtl"}};
  for (const Case& c : cases) EXPECT_EQ(io::mtl_file_name(c.obj), c.mtl) << c.obj;
}

TEST(ObjRead, CppCallersGetTheMeshMaterialsAndGroups) {
  const mervane::test::ScratchDir dir;
  const std::string base = dir.path().string();
  std::ofstream(base + "/lib.mtl") << "newmtl red\nKd 1 0 0\n";
  // The single face follows both usemtl red and g side, so face 0 belongs to both the material
  // group and the g group.
  std::ofstream(base + "/m.obj") << "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\ng side\nf 1 2 3\n";
  auto data = io::read_obj(base + "/m.obj");
  ASSERT_TRUE(data.ok()) << data.error().display();
  EXPECT_EQ(data->mesh.positions.size(), 3u);
  // Reading gives positions but leaves tangents empty.
  EXPECT_TRUE(data->mesh.tangents.empty());
  ASSERT_EQ(data->materials.size(), 1u);
  EXPECT_EQ(data->materials[0].diffuse_color[0], 1.0f);
  EXPECT_EQ(data->material_groups.at("red"), std::vector<uint32_t>{0});
  EXPECT_EQ(data->g_groups.at("side"), std::vector<uint32_t>{0});

  auto missing = io::read_obj(base + "/none.obj");
  ASSERT_FALSE(missing.ok());
  // A file that does not exist is reported with the Io error kind, not as a parse failure.
  EXPECT_EQ(missing.error().kind(), RenderError::Kind::Io);
}

TEST(StlWrite, ClosedSurfaceCountsEachUndirectedEdge) {
  MeshBuffers tetra;
  tetra.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // These four triangles share every undirected edge between exactly two faces. Cutting to 9
  // indices leaves three edges used only once, and 10 indices leave a dangling index.
  tetra.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  EXPECT_TRUE(io::is_closed_surface(tetra));
  tetra.indices.resize(9);
  EXPECT_FALSE(io::is_closed_surface(tetra));
  tetra.indices.push_back(1);  // not a multiple of 3
  EXPECT_FALSE(io::is_closed_surface(tetra));
}
