// Joining embedded WGSL sources at their include lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "path_tracing/hybrid.hpp"
#include "shaders/assembly.hpp"
#include "shaders/registry.hpp"

using namespace mervane;

namespace {

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(ShaderAssembly, EveryIncludeLineOfTheEmbeddedSourcesResolves) {
  size_t with_includes = 0;
  for (const shaders::Entry& e : shaders::table()) {
    if (e.text.find("#include") == std::string_view::npos) continue;
    ++with_includes;
    const std::string module = shaders::assemble(e.name);
    EXPECT_EQ(shaders::strip_include_lines(module), module) << e.name;
  }
  EXPECT_GE(with_includes, 8u);
}

TEST(ShaderAssembly, PutsEachChunkInItsIncludeLinesPlace) {
  // The variant up to each include line, the chunk, then the rest: the text
  // the variant had before its shared parts moved out.
  for (std::string_view variant : {"terrain/raster.full.wgsl", "terrain/raster.minimal.wgsl"}) {
    std::string_view rest = shaders::source(variant);
    std::string expected;
    for (std::string_view chunk : {"raster_bindings.chunk.wgsl", "raster_common.chunk.wgsl"}) {
      const std::string line = "#include \"" + std::string(chunk) + "\"\n";
      const size_t at = rest.find(line);
      ASSERT_NE(at, std::string_view::npos) << variant << " " << chunk;
      expected += rest.substr(0, at);
      expected += shaders::source("terrain/" + std::string(chunk));
      rest.remove_prefix(at + line.size());
    }
    expected += rest;
    EXPECT_EQ(shaders::assemble(variant), expected) << variant;
  }
}

TEST(ShaderAssembly, JoinsASourceOncePerModule) {
  // sdf_operations includes sdf_primitives and hybrid_kernel includes
  // hybrid_traversal, both joined before them; the uniform block is new.
  const std::string hybrid = path_tracing::assemble_hybrid_program();
  EXPECT_EQ(count(hybrid, shaders::source("sdf/sdf_primitives.wgsl")), 1u);
  EXPECT_EQ(count(hybrid, "fn intersect_mesh("), 1u);
  EXPECT_EQ(count(hybrid, "struct Uniforms {"), 1u);
  EXPECT_LT(hybrid.find("struct Uniforms {"), hybrid.find("var<uniform> uniforms: Uniforms"));

  // Nested includes: lighting.wgsl -> brdf/dispatch.wgsl -> brdf/common.wgsl.
  const std::string lighting = shaders::assemble("lighting/lighting.wgsl");
  EXPECT_EQ(count(lighting, "fn saturate("), 1u);
  EXPECT_LT(lighting.find("fn saturate("), lighting.find("fn eval_brdf("));
}

TEST(ShaderAssembly, ReadsParentFoldersInIncludeNames) {
  const std::string scene = shaders::assemble("scene/ssao.compute.wgsl");
  EXPECT_EQ(count(scene, "struct SsaoSettings {"), 1u);
  EXPECT_LT(scene.find("struct SsaoSettings {"), scene.find("var<uniform> settings: SsaoSettings"));
}
